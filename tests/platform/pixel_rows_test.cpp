#include "platform/pixel_rows.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// A row of 32-bit pixels whose bytes are all different, so that any byte taken from the
// wrong place shows.
std::vector<std::uint8_t> distinct_row(int width) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return row;
}

TEST(PixelRowsTest, BothByteOrdersBecomeRgbAtEveryWidth) {
    // Widths around the four-pixel steps of the vector path and its two-pixel margin.
    for (const int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 64, 1921}) {
        SCOPED_TRACE(width);
        const std::vector<std::uint8_t> src = distinct_row(width);
        std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * 3 + 1, 0xee);
        std::vector<std::uint8_t> rgbx(bgrx.size(), 0xee);
        convert_bgrx_row(src.data(), bgrx.data(), width);
        convert_rgbx_row(src.data(), rgbx.data(), width);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &src[static_cast<std::size_t>(x) * 4];
            const std::size_t o = static_cast<std::size_t>(x) * 3;
            ASSERT_EQ((std::vector<int>{bgrx[o], bgrx[o + 1], bgrx[o + 2]}),
                      (std::vector<int>{p[2], p[1], p[0]}))
                << "x " << x;
            ASSERT_EQ((std::vector<int>{rgbx[o], rgbx[o + 1], rgbx[o + 2]}),
                      (std::vector<int>{p[0], p[1], p[2]}))
                << "x " << x;
        }
        // Nothing is written past the row.
        EXPECT_EQ(bgrx.back(), 0xee);
        EXPECT_EQ(rgbx.back(), 0xee);
    }
}

TEST(PixelRowsTest, APartlyVisibleBoxIsBlackAroundTheImage) {
    // A 2 x 2 image of bytes B, G, R, x placed at (1, 1) of a 4 x 3 box.
    const std::vector<std::uint8_t> image = {
        3, 2, 1, 0, 6,  5,  4,  0,  //
        9, 8, 7, 0, 12, 11, 10, 0,
    };
    const Rect box{10, 20, 4, 3};
    const Rect visible{11, 21, 2, 2};
    const Picture picture = picture_from_rows(image.data(), 8, visible, box, convert_bgrx_row);
    ASSERT_EQ(picture.size(), (Size{4, 3}));
    EXPECT_EQ(picture.pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(picture.pixel(1, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(picture.pixel(2, 1), (Rgb{4, 5, 6}));
    EXPECT_EQ(picture.pixel(1, 2), (Rgb{7, 8, 9}));
    EXPECT_EQ(picture.pixel(2, 2), (Rgb{10, 11, 12}));
    EXPECT_EQ(picture.pixel(3, 2), (Rgb{0, 0, 0}));

    const Picture whole = picture_from_rows(image.data(), 8, visible, visible, convert_bgrx_row);
    EXPECT_EQ(whole, picture.cut(Rect{1, 1, 2, 2}));
}

}  // namespace
}  // namespace quillmere
