#include "engine/pointer_drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quillmere {

namespace {

bool well_formed(const PointerImage& pointer) {
    return pointer.size.width > 0 && pointer.size.height > 0 &&
           pointer.rgba.size() ==
               std::size_t{4} * static_cast<std::size_t>(pointer.size.width) * pointer.size.height;
}

// Premultiplied colour over the picture's: source plus what its alpha leaves of the rest.
std::uint8_t over(std::uint8_t source, std::uint8_t alpha, std::uint8_t below) {
    const int rest = (below * (255 - alpha) + 127) / 255;
    return static_cast<std::uint8_t>(std::min(255, source + rest));
}

}  // namespace

RowSpan pointer_rows(const PointerImage& pointer, const Rect& crop) {
    if (!well_formed(pointer)) {
        return {};
    }
    const long long top = static_cast<long long>(pointer.origin.y) - crop.top;
    const long long bottom = top + pointer.size.height;
    const int from = static_cast<int>(std::clamp<long long>(top, 0, crop.height));
    const int to = static_cast<int>(std::clamp<long long>(bottom, 0, crop.height));
    return from < to ? RowSpan{from, to} : RowSpan{};
}

void draw_pointer(Picture& picture, const PointerImage& pointer, Point origin) {
    if (!well_formed(pointer) || picture.empty()) {
        return;
    }
    const Rect placed{static_cast<int>(static_cast<long long>(pointer.origin.x) - origin.x),
                      static_cast<int>(static_cast<long long>(pointer.origin.y) - origin.y),
                      pointer.size.width, pointer.size.height};
    const Rect shared = overlap(placed, Rect{0, 0, picture.width(), picture.height()});
    for (int y = shared.top; y < shared.top + shared.height; ++y) {
        std::uint8_t* out = picture.row(y) + std::size_t{3} * shared.left;
        const std::uint8_t* in =
            pointer.rgba.data() +
            std::size_t{4} * (static_cast<std::size_t>(y - placed.top) * pointer.size.width +
                              (shared.left - placed.left));
        for (int x = 0; x < shared.width; ++x, out += 3, in += 4) {
            for (int channel = 0; channel < 3; ++channel) {
                out[channel] = over(in[channel], in[3], out[channel]);
            }
        }
    }
}

}  // namespace quillmere
