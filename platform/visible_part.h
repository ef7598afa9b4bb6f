#pragma once

#include <algorithm>

#include "engine/picture.h"

namespace quillmere {

// The part of box that lies on a desktop of the given size, in desktop coordinates; an
// empty rectangle when they do not meet. Computed wide so that no sum can overflow.
inline Rect visible_part(const Rect& box, Size desktop) {
    const long long left = std::max<long long>(box.left, 0);
    const long long top = std::max<long long>(box.top, 0);
    const long long right =
        std::min<long long>(static_cast<long long>(box.left) + box.width, desktop.width);
    const long long bottom =
        std::min<long long>(static_cast<long long>(box.top) + box.height, desktop.height);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

}  // namespace quillmere
