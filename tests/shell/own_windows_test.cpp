// Where the scans learn that the program's own windows lie: their frames in desktop pixels,
// checked against what a grab of the real desktop shows there.
#include "shell/own_windows.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QRect>

#include "platform/desktop_factory.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using testing::wait_until;

TEST(DesktopFrame, ScalesDistancesFromTheScreensCorner) {
    struct Case {
        const char* name;
        QRect frame;
        QRect screen;
        double ratio;
        Rect expected;
    };
    const std::vector<Case> cases{
        {"unscaled", {100, 50, 300, 200}, {0, 0, 1920, 1080}, 1.0, {100, 50, 300, 200}},
        {"scaled by 2", {100, 50, 300, 200}, {0, 0, 960, 540}, 2.0, {200, 100, 600, 400}},
        {"a screen right of the first, scaled by 1.5",
         {2020, 10, 101, 33},
         {1920, 0, 1280, 720},
         1.5,
         {2070, 15, 152, 50}},
        {"reaching left of the screen", {-10, 0, 20, 20}, {0, 0, 800, 600}, 2.0, {-20, 0, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_frame(c.frame, c.screen, c.ratio), c.expected);
    }
}

TEST(OwnWindows, TheFramesOfTheVisibleWindowsArePublishedWhereTheyAreOnScreen) {
    const std::shared_ptr<AppState> state = std::make_shared<AppState>();
    const auto published = [&] { return state->own_windows.get(); };
    const std::shared_ptr<Desktop> desktop = make_desktop();
    testing::ColourWindow red(QRect(120, 90, 200, 150));
    new OwnWindows(state, red.widget());
    red.show(QColor(255, 0, 0));
    ASSERT_TRUE(wait_until([&] { return published().size() == 1; }));
    ASSERT_TRUE(wait_until([&] {
        const Rect frame = published().front();
        return frame.width == 200 && desktop->grab(frame).pixel(100, 75) == (Rgb{255, 0, 0});
    })) << "the published frame shows no red";
    // Its very edges are the window's, and the pixels beside them are not.
    const Rect frame = published().front();
    const Picture around =
        desktop->grab(Rect{frame.left - 1, frame.top - 1, frame.width + 2, frame.height + 2});
    EXPECT_EQ(around.pixel(1, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(around.pixel(frame.width, frame.height), (Rgb{255, 0, 0}));
    EXPECT_NE(around.pixel(0, 0), (Rgb{255, 0, 0}));
    EXPECT_NE(around.pixel(frame.width + 1, frame.height + 1), (Rgb{255, 0, 0}));

    // Moved; joined by a dialog of its own and by a window of somebody else's; hidden: each
    // time the list follows, and holds only the family's.
    red.widget().move(400, 300);
    ASSERT_TRUE(wait_until([&] {
        const std::vector<Rect> frames = published();
        return frames.size() == 1 && frames.front().left != frame.left;
    }));
    QDialog dialog(&red.widget());
    dialog.setGeometry(10, 10, 50, 40);
    dialog.show();
    testing::ColourWindow other(QRect(700, 10, 60, 60));
    other.show(QColor(0, 0, 255));
    ASSERT_TRUE(wait_until([&] { return published().size() == 2; }));
    // Nor does a third frame follow at the next turns of the event loop.
    QTest::qWait(100);
    EXPECT_EQ(published().size(), 2U);
    red.widget().hide();
    ASSERT_TRUE(wait_until([&] {
        const std::vector<Rect> frames = published();
        return frames.size() == 1 && frames.front().width < 100;
    }));
    dialog.hide();
    EXPECT_TRUE(wait_until([&] { return published().empty(); }));
}

}  // namespace
}  // namespace quillmere
