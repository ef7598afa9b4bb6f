#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/desktop.h"

namespace quillmere {

// Rows of 32-bit pixels with the bytes B, G, R, unused become tightly packed R, G, B: the grab
// of every scan runs through here.
void convert_bgrx_row(const std::uint8_t* src, std::uint8_t* dst, int width);
// The same for the bytes R, G, B, unused.
void convert_rgbx_row(const std::uint8_t* src, std::uint8_t* dst, int width);

// Writes an image of the part visible of picture's box into picture, converting each row with
// convert_row(src, dst, width); stride is the image's bytes per row.
template <class ConvertRow>
void convert_rows_into(Picture& picture, const Rect& box, const std::uint8_t* image,
                       std::size_t stride, const Rect& visible, ConvertRow convert_row) {
    for (int y = 0; y < visible.height; ++y) {
        std::uint8_t* dst =
            picture.row(visible.top - box.top + y) + std::size_t{3} * (visible.left - box.left);
        convert_row(image + stride * y, dst, visible.width);
    }
}

// Makes picture box's size, in the buffer it has when that is large enough, for the part
// visible to be written into: every pixel outside that part is black, the rest undefined.
inline void reshape_for_part(Picture& picture, const Rect& box, const Rect& visible) {
    picture.reshape(box.width, box.height);
    if (visible != box) {
        std::memset(picture.data(), 0, picture.stride() * picture.height());
    }
}

// The picture of box from an image of its part visible, as convert_rows_into reads it.
template <class ConvertRow>
Picture picture_from_rows(const std::uint8_t* image, std::size_t stride, const Rect& visible,
                          const Rect& box, ConvertRow convert_row) {
    Picture picture;
    reshape_for_part(picture, box, visible);
    convert_rows_into(picture, box, image, stride, visible, convert_row);
    return picture;
}

}  // namespace quillmere
