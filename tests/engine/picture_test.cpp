#include "engine/picture.h"
#include "engine/picture_rows.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Every pixel a colour of its own: (x, y, 200).
Picture numbered(int width, int height) {
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.set_pixel(x, y,
                              {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200});
        }
    }
    return picture;
}

TEST(Rect, SubtractLeavesTheFreePartsWithoutOverlap) {
    const Rect area{10, 20, 100, 50};
    struct Case {
        const char* name;
        Rect cover;
        std::vector<Rect> expected;
    };
    const std::vector<Case> cases{
        {"apart", {200, 200, 5, 5}, {area}},
        {"touching the right edge", {110, 20, 5, 50}, {area}},
        {"all of it", {0, 0, 500, 500}, {}},
        {"a hole in the middle",
         {40, 30, 20, 10},
         {{10, 20, 100, 10}, {10, 40, 100, 30}, {10, 30, 30, 10}, {60, 30, 50, 10}}},
        {"the left half", {0, 0, 60, 100}, {{60, 20, 50, 50}}},
        {"a bottom strip", {10, 60, 100, 30}, {{10, 20, 100, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subtract(area, c.cover), c.expected);
    }
    EXPECT_TRUE(subtract(Rect{0, 0, 0, 5}, Rect{9, 9, 1, 1}).empty());
}

TEST(Picture, NewPictureIsBlackWithPackedRows) {
    const Picture picture(5, 3);
    EXPECT_EQ(picture.size(), (Size{5, 3}));
    EXPECT_EQ(picture.stride(), 15u);
    EXPECT_EQ(picture.row(2) - picture.row(0), 30);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(picture.pixel(x, y), (Rgb{0, 0, 0}));
        }
    }
}

TEST(Picture, BytesAreReadRowByRow) {
    const Picture picture(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(picture.pixel(1, 0), (Rgb{4, 5, 6}));
    EXPECT_EQ(picture.pixel(0, 1), (Rgb{7, 8, 9}));
}

TEST(Picture, RejectsWrongByteCountAndNegativeSize) {
    EXPECT_THROW(Picture(2, 2, std::vector<std::uint8_t>(11)), std::invalid_argument);
    EXPECT_THROW(Picture(2, 2, std::vector<std::uint8_t>(13)), std::invalid_argument);
    EXPECT_THROW(Picture(-1, 4), std::invalid_argument);
    EXPECT_TRUE(Picture(0, 4).empty());
}

TEST(Picture, PixelOutsideThrows) {
    Picture picture(4, 3);
    for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {4, 3}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_THROW(picture.pixel(x, y), std::out_of_range);
        EXPECT_THROW(picture.set_pixel(x, y, {1, 1, 1}), std::out_of_range);
    }
}

TEST(Picture, CutKeepsBoxSizeAndIsBlackOutside) {
    const Picture source = numbered(8, 6);
    const Rect cases[] = {
        {2, 1, 3, 4},      // inside
        {0, 0, 8, 6},      // the whole picture
        {-3, -2, 5, 4},    // over the top-left corner
        {6, 4, 5, 5},      // over the bottom-right corner
        {-2, -2, 12, 10},  // larger than the picture on every side
        {20, 20, 3, 2},    // wholly outside
        {-10, 0, 4, 6},    // wholly left of it
    };
    for (const Rect& box : cases) {
        SCOPED_TRACE(std::to_string(box.left) + "," + std::to_string(box.top) + " " +
                     std::to_string(box.width) + "x" + std::to_string(box.height));
        const Picture cut = source.cut(box);
        ASSERT_EQ(cut.size(), (Size{box.width, box.height}));
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) {
                const int sx = box.left + x;
                const int sy = box.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 8 && sy < 6;
                EXPECT_EQ(cut.pixel(x, y), (inside ? source.pixel(sx, sy) : Rgb{0, 0, 0}))
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST(Picture, CutOfEmptyBoxIsEmpty) {
    EXPECT_TRUE(numbered(4, 4).cut({1, 1, 0, 3}).empty());
    EXPECT_TRUE(numbered(4, 4).cut({1, 1, -2, 3}).empty());
}

TEST(Picture, FillPaintsOnlyTheBoxInsideThePicture) {
    const Rect cases[] = {
        {1, 1, 2, 2}, {-5, -5, 7, 6}, {3, 2, 100, 100}, {10, 10, 3, 3}, {0, 0, 0, 5}};
    const Rgb red{255, 0, 0};
    for (const Rect& box : cases) {
        SCOPED_TRACE(std::to_string(box.left) + "," + std::to_string(box.top));
        const Picture before = numbered(5, 4);
        Picture after = before;
        after.fill(box, red);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool in_box = x >= box.left && x < box.left + box.width && y >= box.top &&
                                    y < box.top + box.height;
                EXPECT_EQ(after.pixel(x, y), in_box ? red : before.pixel(x, y))
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST(RectOverlap, IsThePartBothShare) {
    struct Case {
        const char* what;
        Rect a;
        Rect b;
        Rect expected;
    };
    constexpr int big = 2'000'000'000;
    for (const Case& c : {
             Case{"inside", {0, 0, 100, 50}, {10, 20, 5, 5}, {10, 20, 5, 5}},
             Case{"across a corner", {0, 0, 100, 50}, {90, 40, 30, 30}, {90, 40, 10, 10}},
             Case{"negative places", {-20, -10, 30, 30}, {0, 0, 100, 100}, {0, 0, 10, 20}},
             Case{"edges only touch", {0, 0, 10, 10}, {10, 0, 10, 10}, {}},
             Case{"apart", {0, 0, 10, 10}, {0, 30, 10, 10}, {}},
             Case{"empty", {5, 5, 0, 10}, {0, 0, 100, 100}, {}},
             Case{"sums past int", {big, big, big, big}, {big, big, 10, 10}, {big, big, 10, 10}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(overlap(c.a, c.b), c.expected);
        EXPECT_EQ(overlap(c.b, c.a), c.expected);
    }
}

TEST(Picture, CopiesAreIndependentValues) {
    Picture a = numbered(3, 3);
    const Picture b = a;
    a.set_pixel(1, 1, {9, 9, 9});
    EXPECT_NE(a, b);
    EXPECT_EQ(b.pixel(1, 1), (Rgb{1, 1, 200}));
}

TEST(PixelBuffer, GrowsToExactlyTheSizeAskedForAndKeepsItsMemoryWhenShrinking) {
    PixelBuffer<std::uint8_t> buffer;
    resize_for_overwrite(buffer, 1000);
    resize_for_overwrite(buffer, 1001);
    // std::vector::resize would have doubled the memory to 2000 bytes here.
    EXPECT_EQ(buffer.size(), 1001u);
    EXPECT_EQ(buffer.capacity(), 1001u);
    const std::uint8_t* memory = buffer.data();
    resize_for_overwrite(buffer, 10);
    resize_for_overwrite(buffer, 1001);
    EXPECT_EQ(buffer.data(), memory);
    EXPECT_EQ(buffer.capacity(), 1001u);
}

TEST(PictureRows, EachBandTakesTheSpareBufferThatFitsItBest) {
    PictureRows rows;
    const auto scan = [&rows](const std::vector<int>& heights) {
        rows.reset(Size{10, 100});
        std::size_t bytes = 0;
        int top = 0;
        for (const int height : heights) {
            bytes += rows.add_band(top, height).buffer_bytes();
            top += height + 1;
        }
        return bytes;
    };
    EXPECT_EQ(scan({50, 5}), 1650u);
    // Handed out the other way round, both buffers would grow to 50 rows.
    EXPECT_EQ(scan({50, 5}), 1650u);
    EXPECT_EQ(scan({5, 50}), 1650u);
    // A band larger than every spare grows the largest one.
    EXPECT_EQ(scan({60}), 1800u);
    EXPECT_EQ(scan({60, 5}), 1950u);
}

}  // namespace
}  // namespace quillmere
