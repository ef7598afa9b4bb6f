#include "engine/pointer_drawing.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

constexpr Rgb kBackground{200, 100, 40};

// A 3 x 2 pointer: an opaque black, a half-covering white and a clear pixel in its top row,
// an opaque red one and two clear ones below.
PointerImage small_pointer(Point origin) {
    return PointerImage{origin, Size{3, 2}, {0,   0, 0, 255, 128, 128, 128, 128, 0, 0, 0, 0,  //
                                             255, 0, 0, 255, 0,   0,   0,   0,   0, 0, 0, 0}};
}

Picture background(int width, int height) {
    Picture picture(width, height);
    picture.fill(Rect{0, 0, width, height}, kBackground);
    return picture;
}

TEST(DrawPointerTest, EachPixelCoversThePictureByItsAlpha) {
    Picture picture = background(10, 10);
    draw_pointer(picture, small_pointer(Point{104, 53}), Point{100, 50});
    // Half white over the background: 128 + background * 127 / 255.
    const Rgb half{static_cast<std::uint8_t>(128 + (200 * 127 + 127) / 255),
                   static_cast<std::uint8_t>(128 + (100 * 127 + 127) / 255),
                   static_cast<std::uint8_t>(128 + (40 * 127 + 127) / 255)};
    EXPECT_EQ(picture.pixel(4, 3), (Rgb{0, 0, 0}));
    EXPECT_EQ(picture.pixel(5, 3), half);
    EXPECT_EQ(picture.pixel(6, 3), kBackground);
    EXPECT_EQ(picture.pixel(4, 4), (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.pixel(5, 4), kBackground);
    Picture rest = picture;
    rest.fill(Rect{4, 3, 3, 2}, kBackground);
    EXPECT_EQ(rest, background(10, 10)) << "nothing outside the pointer changes";
}

TEST(DrawPointerTest, WhatFallsOutsideThePictureIsLeftOut) {
    struct Case {
        const char* what;
        Point origin;  // of the pointer, in picture coordinates
        std::vector<Point> black;
    };
    const std::vector<Case> cases = {
        {"inside", Point{2, 2}, {Point{2, 2}}},
        {"over the left edge", Point{-1, 2}, {}},
        {"over the top edge, its red row inside", Point{0, -1}, {}},
        {"over the bottom-right corner", Point{3, 3}, {Point{3, 3}}},
        {"far away", Point{-100000, 100000}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture = background(4, 4);
        draw_pointer(picture, small_pointer(c.origin), Point{0, 0});
        for (const Point& at : c.black) {
            EXPECT_EQ(picture.pixel(at.x, at.y), (Rgb{0, 0, 0}));
        }
    }
    Picture picture = background(4, 4);
    draw_pointer(picture, small_pointer(Point{0, -1}), Point{0, 0});
    EXPECT_EQ(picture.pixel(0, 0), (Rgb{255, 0, 0})) << "the pointer's second row lands on row 0";
    EXPECT_EQ(picture.pixel(1, 0), kBackground);
}

TEST(DrawPointerTest, AnImageWhosePixelsDoNotMatchItsSizeDrawsNothing) {
    for (const PointerImage& image :
         {PointerImage{Point{0, 0}, Size{3, 2}, std::vector<std::uint8_t>(4 * 5, 255)},
          PointerImage{Point{0, 0}, Size{0, 2}, {}},
          PointerImage{Point{0, 0}, Size{-1, -4}, std::vector<std::uint8_t>(16, 255)}}) {
        Picture picture = background(4, 4);
        draw_pointer(picture, image, Point{0, 0});
        EXPECT_EQ(picture, background(4, 4));
        EXPECT_EQ(pointer_rows(image, Rect{0, 0, 4, 4}), RowSpan{});
    }
}

TEST(PointerRowsTest, TheRowsOfTheCropThePointerCovers) {
    struct Case {
        const char* what;
        int origin_y;  // on the desktop
        RowSpan rows;
    };
    // The crop covers desktop rows 50-59.
    const std::vector<Case> cases = {
        {"inside", 53, {3, 5}},
        {"across the top", 49, {0, 1}},
        {"across the bottom", 59, {9, 10}},
        {"above", 40, {}},
        {"below", 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pointer_rows(small_pointer(Point{0, c.origin_y}), Rect{0, 50, 10, 10}), c.rows);
    }
}

}  // namespace
}  // namespace quillmere
