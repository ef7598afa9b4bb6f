#pragma once

#include "engine/desktop.h"

namespace quillmere {

// The part of box that lies on a desktop of the given size, in desktop coordinates; an
// empty rectangle when they do not meet.
inline Rect visible_part(const Rect& box, Size desktop) {
    return overlap(box, Rect{0, 0, desktop.width, desktop.height});
}

}  // namespace quillmere
