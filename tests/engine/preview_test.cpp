#include "engine/preview.h"
#include "engine/preview_buffers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace quillmere {
namespace {

Picture uniform(int width, int height, Rgb colour) {
    Picture picture(width, height);
    picture.fill(Rect{0, 0, width, height}, colour);
    return picture;
}

// A preview pixel as a colour; fails unless it is opaque.
Rgb at(const ScreenPicture& picture, int x, int y) {
    const std::uint32_t word = picture.row(y)[x];
    EXPECT_EQ(word >> 24, 0xffU) << x << "," << y;
    return Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
               static_cast<std::uint8_t>(word)};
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
    ScreenPicture out;
    for (const Rgb colour : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{200, 30, 90}}) {
        maker.make(uniform(1920, 1080, colour), Size{853, 480}, nullptr, out);
        ASSERT_EQ(out.size(), (Size{853, 480}));
        for (int y = 0; y < out.height(); y += 7) {
            for (int x = 0; x < out.width(); x += 5) {
                ASSERT_EQ(at(out, x, y), colour) << x << "," << y;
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
    ScreenPicture out;
    maker.make(stripes, Size{4, 2}, nullptr, out);
    ASSERT_EQ(out.size(), (Size{4, 2}));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(at(out, x, y), (Rgb{128, 128, 128}));
        }
    }
    // Three into two: each output pixel covers one and a half source pixels.
    Picture ramp(3, 1);
    ramp.set_pixel(0, 0, Rgb{0, 0, 0});
    ramp.set_pixel(1, 0, Rgb{90, 90, 90});
    ramp.set_pixel(2, 0, Rgb{180, 180, 180});
    maker.make(ramp, Size{2, 1}, nullptr, out);
    ASSERT_EQ(out.size(), (Size{2, 1}));
    EXPECT_EQ(at(out, 0, 0), (Rgb{30, 30, 30}));     // (0 + 90 * 0.5) / 1.5
    EXPECT_EQ(at(out, 1, 0), (Rgb{150, 150, 150}));  // (90 * 0.5 + 180) / 1.5
    // Neighbours and channels stay apart: red, green, blue and grey pairs, halved.
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 100, 200}, {7, 8, 9}};
    Picture blocks(10, 2);
    for (int x = 0; x < 10; ++x) {
        blocks.fill(Rect{x, 0, 1, 2}, colours[x / 2]);
    }
    maker.make(blocks, Size{5, 1}, nullptr, out);
    ASSERT_EQ(out.size(), (Size{5, 1}));
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(at(out, x, 0), colours[x]) << x;
    }
}

TEST(PreviewMakerTest, APictureThatFitsIsCopiedAsItIs) {
    Picture picture(30, 20);
    picture.set_pixel(3, 4, Rgb{1, 2, 3});
    picture.set_pixel(29, 19, Rgb{250, 0, 7});
    PreviewMaker maker;
    ScreenPicture out;
    maker.make(picture, Size{30, 20}, nullptr, out);
    ASSERT_EQ(out.size(), picture.size());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(at(out, x, y), picture.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(PreviewMakerTest, TheOutputBufferIsReusedAtASteadySize) {
    PreviewMaker maker;
    ScreenPicture out;
    maker.make(uniform(640, 480, Rgb{10, 20, 30}), Size{320, 240}, nullptr, out);
    const std::uint32_t* buffer = out.data();
    maker.make(uniform(640, 480, Rgb{40, 50, 60}), Size{320, 240}, nullptr, out);
    EXPECT_EQ(out.data(), buffer);
    EXPECT_EQ(at(out, 100, 100), (Rgb{40, 50, 60}));
}

// Every pixel its own mix, so any misplaced or stale preview row shows.
Picture noisy(int width, int height) {
    Picture picture(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (std::size_t i = 0; i < picture.stride(); ++i) {
            state = state * 1664525U + 1013904223U;
            row[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return picture;
}

bool same_pixels(const ScreenPicture& a, const ScreenPicture& b) {
    return a.size() == b.size() &&
           std::equal(a.data(), a.data() + static_cast<std::size_t>(a.width()) * a.height(),
                      b.data());
}

TEST(PreviewMakerTest, AfterSomeRowsChangeAnUpdateGivesWhatAWholeMakeGives) {
    for (const Size bounds : {Size{300, 200}, Size{640, 480}, Size{90, 60}}) {
        SCOPED_TRACE(bounds.width);
        const int context = PreviewMaker::context_rows(Size{640, 480}, bounds);
        Picture picture = noisy(640, 480);
        PreviewMaker maker;
        // Two buffers taking turns, as the pictures handed to a screen do: each next
        // preview is made in the one shown before, which is behind in the rows changed since.
        ScreenPicture buffers[2];
        ASSERT_FALSE(maker.make(picture, bounds, nullptr, buffers[0]).empty());
        std::optional<RowSpans> behind;
        int turn = 0;
        for (const Rect& fill : {Rect{0, 0, 640, 2}, Rect{100, 200, 50, 37}, Rect{0, 479, 640, 1},
                                 Rect{300, 100, 9, 9}}) {
            SCOPED_TRACE(fill.top);
            picture.fill(fill, Rgb{255, 255, 255});
            const RowSpans rows{
                {std::max(0, fill.top - context), std::min(480, fill.top + fill.height + context)}};
            const ScreenPicture& last = buffers[turn];
            ScreenPicture& out = buffers[1 - turn];
            const ScreenPicture before = last;
            const std::optional<RowSpans> changed =
                maker.update(testing::rows_of(picture, rows), bounds, &last, out, behind);
            ScreenPicture expected;
            PreviewMaker().make(picture, bounds, nullptr, expected);
            EXPECT_TRUE(same_pixels(out, expected));
            ASSERT_TRUE(changed.has_value());
            EXPECT_FALSE(changed->empty());
            EXPECT_EQ(*changed, testing::rows_differing(out, before));
            behind = changed;
            turn = 1 - turn;
        }
    }
}

TEST(PreviewMakerTest, AnUpdateThatCannotFollowMakesNothing) {
    const Picture picture = noisy(640, 480);
    PreviewMaker maker;
    ScreenPicture last;
    maker.make(picture, Size{320, 240}, nullptr, last);
    struct Case {
        const char* what;
        Picture source;
        Size bounds;
        RowSpans rows;
        const ScreenPicture* last;
    };
    for (const Case& c : {
             Case{"nothing on show", picture, Size{320, 240}, {{0, 10}}, nullptr},
             Case{"no rows", picture, Size{320, 240}, {}, &last},
             Case{"another preview size", picture, Size{300, 240}, {{0, 10}}, &last},
             Case{"another source size", noisy(640, 470), Size{320, 240}, {{0, 10}}, &last},
         }) {
        SCOPED_TRACE(c.what);
        ScreenPicture untouched;
        EXPECT_EQ(maker.update(testing::rows_of(c.source, c.rows), c.bounds, c.last, untouched,
                               std::nullopt),
                  std::nullopt);
        EXPECT_TRUE(untouched.empty());
    }
}

TEST(PreviewMakerTest, TellsInWhichRowsThePreviewDiffersFromTheOneOnShow) {
    const Picture picture = noisy(640, 480);
    const Size bounds{320, 240};
    const RowSpans every_row{{0, 240}};
    PreviewMaker maker;
    ScreenPicture last;
    EXPECT_EQ(maker.make(picture, bounds, nullptr, last), every_row) << "nothing on show";
    ScreenPicture out;
    EXPECT_TRUE(maker.make(picture, bounds, &last, out).empty());
    EXPECT_EQ(maker.update(PictureRows(picture), bounds, &last, out, std::nullopt), RowSpans{});

    // Rows grabbed again as they were change nothing; other ones change the rows they make.
    Picture drawn = picture;
    drawn.fill(Rect{0, 100, 640, 10}, Rgb{9, 9, 9});
    EXPECT_EQ(maker.update(testing::rows_of(picture, {{98, 112}}), bounds, &last, out, RowSpans{}),
              RowSpans{});
    EXPECT_EQ(maker.update(testing::rows_of(drawn, {{98, 112}}), bounds, &last, out, RowSpans{}),
              (RowSpans{{50, 55}}));
    EXPECT_EQ(maker.make(picture, Size{300, 240}, &last, out), (RowSpans{{0, 225}}))
        << "another size";
}

TEST(PreviewMakerTest, SkippingAnUpdateAddsItsRowsToTheNext) {
    const auto picture = [] { return std::make_shared<const ScreenPicture>(); };
    const auto first = picture();
    const auto second = picture();
    const auto third = picture();
    const PreviewUpdate skipped{second, first.get(), {{0, 5}}};
    const PreviewUpdate combined =
        skipping(skipped, PreviewUpdate{third, second.get(), {{20, 30}}});
    EXPECT_EQ(combined.picture, third);
    EXPECT_EQ(combined.follows, first.get());
    EXPECT_EQ(combined.changed, (RowSpans{{0, 5}, {20, 30}}));
    // A next one made from anything else follows nothing known.
    const PreviewUpdate afresh = skipping(skipped, PreviewUpdate{third, nullptr, {{0, 240}}});
    EXPECT_EQ(afresh.follows, nullptr);
}

TEST(PreviewBuffersTest, TheBufferShownBeforeLacksOnlyTheRowsThatChanged) {
    PreviewBuffers buffers;
    // What the UI holds: the picture on screen.
    std::shared_ptr<const ScreenPicture> on_screen;
    const auto show = [&](const PreviewUpdate& update) {
        buffers.show(update);
        on_screen = update.picture;
    };
    auto first = buffers.free_buffer();
    EXPECT_EQ(first.differs, std::nullopt);
    const ScreenPicture* first_picture = first.buffer.get();
    show({std::move(first.buffer), nullptr, {{0, 10}}});

    auto second = buffers.free_buffer();
    ASSERT_NE(second.buffer.get(), first_picture) << "the first is on show";
    show({std::move(second.buffer), first_picture, {{3, 5}}});

    auto third = buffers.free_buffer();
    EXPECT_EQ(third.buffer.get(), first_picture);
    EXPECT_EQ(third.differs, (RowSpans{{3, 5}}));
    // Written to and not shown, it may differ anywhere.
    third.buffer.reset();
    const auto again = buffers.free_buffer();
    EXPECT_EQ(again.buffer.get(), first_picture);
    EXPECT_EQ(again.differs, std::nullopt);
}

TEST(PreviewBuffersTest, BuffersMadeWhileTheUiHoldsTwoGoOnceFree) {
    PreviewBuffers buffers;
    std::vector<std::shared_ptr<const ScreenPicture>> held;
    std::vector<std::weak_ptr<ScreenPicture>> made;
    // The UI holds the picture on screen and the next one waiting, so each new one is made.
    for (int i = 0; i < 4; ++i) {
        const auto free = buffers.free_buffer();
        made.push_back(free.buffer);
        buffers.show({free.buffer, nullptr, {{0, 1}}});
        held.push_back(free.buffer);
    }
    ASSERT_TRUE(std::none_of(made.begin(), made.end(), [](const auto& m) { return m.expired(); }));
    held.clear();
    buffers.free_buffer();
    EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const auto& m) { return !m.expired(); }),
              2);
}

}  // namespace
}  // namespace quillmere
