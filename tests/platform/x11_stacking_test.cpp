// Which parts of given windows show on a real X server: each frame cut by the windows
// stacked above it. The painter fails the test at once without a display.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/x11_desktop.h"
#include "tests/platform/x11_test_display.h"

namespace quillmere {
namespace {

using testing::XPainter;

bool in(const Rect& box, int x, int y) {
    return x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height;
}

// Whether parts cover exactly the points of expected, each point once, on a grid of 5 pixels.
::testing::AssertionResult covers_exactly(const std::vector<Rect>& parts, const Rect& bounds,
                                          const std::function<bool(int, int)>& expected) {
    for (int y = bounds.top; y < bounds.top + bounds.height; y += 5) {
        for (int x = bounds.left; x < bounds.left + bounds.width; x += 5) {
            int holders = 0;
            for (const Rect& part : parts) {
                holders += in(part, x, y) ? 1 : 0;
            }
            if (holders != (expected(x, y) ? 1 : 0)) {
                return ::testing::AssertionFailure() << holders << " parts hold " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(X11StackingTest, AFrameIsCutByTheWindowsAboveItOnly) {
    XPainter painter;
    const Rect below{40, 40, 100, 100};
    const Rect own{100, 100, 200, 150};
    const Rect above{150, 120, 100, 50};
    painter.open_window(below, Rgb{0, 0, 255});
    painter.open_window(own, Rgb{255, 0, 0});
    painter.open_window(above, Rgb{0, 255, 0});
    X11Desktop desktop;

    const Rect bounds{0, 0, 400, 300};
    EXPECT_TRUE(covers_exactly(desktop.uncovered({own}), bounds,
                               [&](int x, int y) { return in(own, x, y) && !in(above, x, y); }));
    // Qt's frame may be off by a pixel of rounding; a frame no shown window holds is kept.
    const Rect rounded{101, 99, 199, 151};
    const Rect unknown{320, 10, 30, 30};
    EXPECT_TRUE(covers_exactly(desktop.uncovered({rounded, unknown}), bounds, [&](int x, int y) {
        return (in(rounded, x, y) && !in(above, x, y)) || in(unknown, x, y);
    }));

    // Covered whole: nothing of it shows.
    painter.open_window(Rect{90, 90, 220, 170}, Rgb{9, 9, 9});
    EXPECT_TRUE(desktop.uncovered({own}).empty());
}

}  // namespace
}  // namespace quillmere
