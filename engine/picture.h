#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pixel_buffer.h"

namespace quillmere {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};

// A rectangle in whole-desktop picture pixels; the right and bottom edges are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The part two rectangles share; an empty rectangle when they do not meet. Computed wide so
// that no sum can overflow.
Rect overlap(const Rect& a, const Rect& b);
// The parts of area that cover leaves free, as rectangles that do not overlap.
std::vector<Rect> subtract(const Rect& area, const Rect& cover);

// An 8-bit RGB picture with tightly packed rows; a plain value.
class Picture {
  public:
    Picture() = default;
    // A black picture of the given size.
    Picture(int width, int height);
    // Takes width * height * 3 bytes, row by row; throws std::invalid_argument otherwise.
    Picture(int width, int height, const std::vector<std::uint8_t>& rgb);

    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {width_, height_}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * 3; }
    const std::uint8_t* data() const { return rgb_.data(); }
    std::uint8_t* data() { return rgb_.data(); }
    const std::uint8_t* row(int y) const { return rgb_.data() + stride() * y; }
    std::uint8_t* row(int y) { return rgb_.data() + stride() * y; }

    // Makes this a width x height picture in the buffer it already has when that is large
    // enough, so that a picture refilled every scan allocates only when its size grows. The
    // pixels are left undefined: the caller overwrites them.
    void reshape(int width, int height);
    // How many bytes of pixels the buffer holds without allocating.
    std::size_t buffer_bytes() const { return rgb_.capacity(); }

    // Throws std::out_of_range outside the picture.
    Rgb pixel(int x, int y) const;
    void set_pixel(int x, int y, Rgb colour);
    // Fills the part of box that lies inside the picture.
    void fill(const Rect& box, Rgb colour);
    // A copy of box, always box's size; whatever lies outside this picture is black.
    Picture cut(const Rect& box) const;

    friend bool operator==(const Picture&, const Picture&) = default;

  private:
    void check_inside(int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    PixelBuffer<std::uint8_t> rgb_;
};

}  // namespace quillmere
