#include "engine/preview.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

Picture uniform(int width, int height, Rgb colour) {
    Picture picture(width, height);
    picture.fill(Rect{0, 0, width, height}, colour);
    return picture;
}

TEST(PreviewSizeTest, FitsTheBoxKeepingTheAspectRatioAndNeverGrows) {
    struct Case {
        const char* what;
        Size picture;
        Size bounds;
        Size expected;
    };
    for (const Case& c : {
             Case{"small stays as it is", {120, 70}, {800, 450}, {120, 70}},
             Case{"exactly the box", {800, 450}, {800, 450}, {800, 450}},
             Case{"full HD into a wider box", {1920, 1080}, {900, 450}, {800, 450}},
             Case{"full HD into a taller box", {1920, 1080}, {800, 600}, {800, 450}},
             Case{"4K", {3840, 2160}, {860, 480}, {853, 480}},
             Case{"wide strip", {4000, 500}, {800, 450}, {800, 100}},
             Case{"tall strip", {300, 3000}, {800, 450}, {45, 450}},
             Case{"a line stays one pixel high", {5000, 2}, {100, 100}, {100, 1}},
             Case{"a box of nothing still shows a pixel", {50, 50}, {0, -3}, {1, 1}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(preview_size(c.picture, c.bounds), c.expected);
    }
}

TEST(PreviewMakerTest, AUniformPictureKeepsItsColourExactly) {
    PreviewMaker maker;
    Picture out;
    for (const Rgb colour : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{200, 30, 90}}) {
        maker.make(uniform(1920, 1080, colour), Size{853, 480}, out);
        ASSERT_EQ(out.size(), (Size{853, 480}));
        for (int y = 0; y < out.height(); y += 7) {
            for (int x = 0; x < out.width(); x += 5) {
                ASSERT_EQ(out.pixel(x, y), colour) << x << "," << y;
            }
        }
    }
}

TEST(PreviewMakerTest, EachPixelAveragesTheAreaItCovers) {
    // Columns alternate black and white; halved, every pixel covers one of each.
    Picture stripes(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 1; x < 8; x += 2) {
            stripes.set_pixel(x, y, Rgb{255, 255, 255});
        }
    }
    PreviewMaker maker;
    Picture out;
    maker.make(stripes, Size{4, 2}, out);
    ASSERT_EQ(out.size(), (Size{4, 2}));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(out.pixel(x, y), (Rgb{128, 128, 128}));
        }
    }
    // Three into two: each output pixel covers one and a half source pixels.
    Picture ramp(3, 1);
    ramp.set_pixel(0, 0, Rgb{0, 0, 0});
    ramp.set_pixel(1, 0, Rgb{90, 90, 90});
    ramp.set_pixel(2, 0, Rgb{180, 180, 180});
    maker.make(ramp, Size{2, 1}, out);
    ASSERT_EQ(out.size(), (Size{2, 1}));
    EXPECT_EQ(out.pixel(0, 0), (Rgb{30, 30, 30}));     // (0 + 90 * 0.5) / 1.5
    EXPECT_EQ(out.pixel(1, 0), (Rgb{150, 150, 150}));  // (90 * 0.5 + 180) / 1.5
}

TEST(PreviewMakerTest, APictureThatFitsIsCopiedAsItIs) {
    Picture picture(30, 20);
    picture.set_pixel(3, 4, Rgb{1, 2, 3});
    picture.set_pixel(29, 19, Rgb{250, 0, 7});
    PreviewMaker maker;
    Picture out;
    maker.make(picture, Size{30, 20}, out);
    EXPECT_EQ(out, picture);
}

TEST(PreviewMakerTest, TheOutputBufferIsReusedAtASteadySize) {
    PreviewMaker maker;
    Picture out;
    maker.make(uniform(640, 480, Rgb{10, 20, 30}), Size{320, 240}, out);
    const std::uint8_t* buffer = out.data();
    maker.make(uniform(640, 480, Rgb{40, 50, 60}), Size{320, 240}, out);
    EXPECT_EQ(out.data(), buffer);
    EXPECT_EQ(out.pixel(100, 100), (Rgb{40, 50, 60}));
}

}  // namespace
}  // namespace quillmere
