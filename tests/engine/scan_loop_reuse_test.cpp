#include "engine/scan_loop.h"

#include "tests/engine/scan_loop_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST_F(ScanLoopTest, ScansOfAnUnchangedDesktopReuseThePictureWithTheSameOutcome) {
    desktop->offer_watches(true);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kUnchanged8, 3));
    // Only the first scan grabbed; the skipped scans said what a grab would have made them say.
    EXPECT_EQ(desktop->grab_count(), 1);
    EXPECT_EQ(server.requests().size(), 1U);

    // The next slide is caught on the next scan and uploaded.
    desktop->set_picture(slide(12));
    ASSERT_TRUE(log->wait_for(kChanged8, 2));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    EXPECT_EQ(server.requests().size(), 2U);
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(shows(previews.back(), slide(12)));
    }

    // A new start forgets the baseline: the kept picture is uploaded again, as a grab would.
    const int grabs = desktop->grab_count();
    loop->toggle_run();
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 3));
    EXPECT_EQ(server.requests().size(), 3U);
    // The pause let go of the picture, so the new start grabbed once.
    EXPECT_EQ(desktop->grab_count(), grabs + 1);
}

TEST_F(ScanLoopTest, ADrawingInsideTheAreaIsJudgedFromItsRowsAndAnUploadSendsTheWholeArea) {
    desktop->offer_watches(true);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kUnchanged8));
    int grabs = desktop->grab_count();
    const auto shows_newest = [&](const Picture& expected) {
        std::lock_guard lock(preview_mutex);
        return !previews.empty() && shows(previews.back(), expected);
    };

    // A dot: its rows are grabbed, below the threshold, and the preview shows it.
    const Rect dot{2, kSide - 3, 2, 2};
    Picture dotted = slide(8);
    dotted.fill(dot, Rgb{255, 255, 255});
    int unchanged = static_cast<int>(count_of(log->messages(), kUnchanged8));
    desktop->draw(dot, Rgb{255, 255, 255});
    ASSERT_TRUE(log->wait_for(kUnchanged8, unchanged + 2));
    EXPECT_EQ(desktop->grab_count(), grabs + 1) << "only the dot's rows";
    EXPECT_TRUE(shows_newest(dotted));
    EXPECT_EQ(server.requests().size(), 1U);

    // Rows 8-11 of the hash's grid turn white: over the threshold, so the whole area is
    // grabbed and uploaded, and becomes the baseline.
    grabs = desktop->grab_count();
    const Rect band{0, 8 * kSide / HASH_SIZE, kSide, 4 * kSide / HASH_SIZE};
    desktop->draw(band, Rgb{255, 255, 255});
    Picture next = dotted;
    next.fill(band, Rgb{255, 255, 255});
    // The baseline is set after the success line; the next scan comes after that.
    ASSERT_TRUE(log->wait_until(
        [](const auto& messages) { return logged_after(messages, kAutoSuccess, 2, kUnchanged8); }));
    EXPECT_EQ(count_of(log->messages(), kChanged8), 2U);
    EXPECT_EQ(desktop->grab_count(), grabs + 2) << "the band's rows, then the whole area";
    EXPECT_EQ(state->last_hash.get(), average_hash(next));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(shows_newest(next));
    std::size_t shown = 0;
    {
        std::lock_guard lock(preview_mutex);
        shown = previews.size();
    }

    // Drawn again as it was: its rows grabbed, the same outcome, and no preview anew.
    grabs = desktop->grab_count();
    unchanged = static_cast<int>(count_of(log->messages(), kUnchanged8));
    desktop->draw(band, Rgb{255, 255, 255});
    ASSERT_TRUE(log->wait_for(kUnchanged8, unchanged + 2));
    EXPECT_EQ(desktop->grab_count(), grabs + 1);
    EXPECT_EQ(server.requests().size(), 2U);
    std::lock_guard lock(preview_mutex);
    EXPECT_EQ(previews.size(), shown);
}

TEST_F(ScanLoopTest, HiddenScansKeepNoPictureAndShowingTheWindowGrabsTheAreaAgain) {
    desktop->offer_watches(true);
    loop->set_preview_box(Size{kSide, kSide}, false);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    // Scans of the unchanged screen need only the hash.
    ASSERT_TRUE(log->wait_for(kUnchanged8, 3));
    EXPECT_EQ(desktop->grab_count(), 1);

    // Shown: the pixels are gone, so the area is grabbed again and shown at once.
    loop->set_preview_box(Size{kSide, kSide}, true);
    ASSERT_TRUE(wait_for_a_preview()) << "no preview after showing";
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(shows(previews.back(), slide(8)));
    }
    EXPECT_EQ(desktop->grab_count(), 2);

    // Nothing else changed: the same outcome, and the next slide is caught on the next scan.
    const std::size_t unchanged = count_of(log->messages(), kUnchanged8);
    ASSERT_TRUE(log->wait_for(kUnchanged8, static_cast<int>(unchanged) + 1));
    EXPECT_EQ(server.requests().size(), 1U);
    desktop->set_picture(slide(12));
    ASSERT_TRUE(log->wait_for(kChanged8, 2));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    std::lock_guard lock(preview_mutex);
    EXPECT_TRUE(shows(previews.back(), slide(12)));
}

TEST_F(ScanLoopTest, PreviewsAreMadeOnlyWhileSeenAndTheNewestFollowsWhenShown) {
    desktop->offer_watches(true);
    state->interval_var.set(3.0);
    loop->set_preview_box(Size{40, 40}, false);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(previews.empty());
    }
    // Shown: the newest capture arrives at once, scaled into the box, long before the next
    // scan three seconds later.
    loop->set_preview_box(Size{40, 30}, true);
    ASSERT_TRUE(wait_for_a_preview()) << "no preview after showing";
    std::lock_guard lock(preview_mutex);
    ASSERT_EQ(previews.size(), 1U);
    EXPECT_EQ(previews[0].size(), (Size{30, 30}));
    EXPECT_EQ(count_of(log->messages(), kUnchanged8), 0U);
}

}  // namespace
}  // namespace quillmere
