#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <xcb/xcb.h>

#include "engine/desktop.h"

namespace quillmere {

// One colour's bits in a pixel value.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    Channel() = default;
    explicit Channel(std::uint32_t m)
        : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}

    // The colour scaled to 8 bits.
    std::uint8_t from(std::uint32_t pixel) const;
};

// Where the colours sit in a ZPixmap image of the root window.
struct PixelLayout {
    int bytes_per_pixel;
    int scanline_pad_bits;
    bool msb_first;
    Channel red;
    Channel green;
    Channel blue;

    std::size_t row_bytes(int width) const;

    // The usual layout of depth 24 and 32: bytes B, G, R, unused.
    bool is_bgrx() const;

    // Converts an image of part, laid out as this layout says, into picture, which holds
    // box; part lies inside box.
    void convert_part(const std::uint8_t* image, const Rect& part, const Rect& box,
                      Picture& picture) const;

  private:
    std::uint32_t read(const std::uint8_t* p) const;
    void convert_row(const std::uint8_t* src, std::uint8_t* dst, int width) const;
};

// The layout of screen's root window; throws std::runtime_error for colour formats other than
// true or direct colour in 16, 24 or 32 bits a pixel.
PixelLayout layout_of(const xcb_setup_t* setup, const xcb_screen_t& screen);

}  // namespace quillmere
