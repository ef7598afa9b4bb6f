#include "platform/virtual_screen.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct LayoutCase {
    const char* name;
    std::vector<WindowsMonitor> monitors;  // as EnumDisplayMonitors lists them
    Rect virtual_screen;
    std::vector<MonitorPlace> places;  // primary first
};

// Bounds are physical pixels, as a process aware of each monitor's DPI sees them: a laptop
// panel of 2880 x 1800 at 200 % is 2880 x 1800 here, beside a projector of 1280 x 1024 at 100 %.
const std::vector<LayoutCase> LAYOUTS = {
    {"one monitor",
     {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true}},
     {0, 0, 1920, 1080},
     {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, Point{0, 0}, true}}},
    {"projector right of a laptop at 200 %",
     {{"\\\\.\\DISPLAY1", {0, 0, 2880, 1800}, true},
      {"\\\\.\\DISPLAY2", {2880, 0, 1280, 1024}, false}},
     {0, 0, 4160, 1800},
     {{"\\\\.\\DISPLAY1", {0, 0, 2880, 1800}, Point{0, 0}, true},
      {"\\\\.\\DISPLAY2", {2880, 0, 1280, 1024}, Point{2880, 0}, false}}},
    {"projector left of the primary, listed first",
     {{"\\\\.\\DISPLAY2", {-1280, 0, 1280, 1024}, false},
      {"\\\\.\\DISPLAY1", {0, 0, 2880, 1800}, true}},
     {-1280, 0, 4160, 1800},
     {{"\\\\.\\DISPLAY1", {1280, 0, 2880, 1800}, Point{0, 0}, true},
      {"\\\\.\\DISPLAY2", {0, 0, 1280, 1024}, Point{-1280, 0}, false}}},
    {"projector above at 150 %, centred",
     {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true},
      {"\\\\.\\DISPLAY2", {320, -1080, 1920, 1080}, false}},
     {0, -1080, 2240, 2160},
     {{"\\\\.\\DISPLAY1", {0, 1080, 1920, 1080}, Point{0, 0}, true},
      {"\\\\.\\DISPLAY2", {320, 0, 1920, 1080}, Point{320, -1080}, false}}},
    {"left and above at once, three monitors",
     {{"\\\\.\\DISPLAY1", {0, 0, 3840, 2160}, true},
      {"\\\\.\\DISPLAY2", {-1920, -300, 1920, 1080}, false},
      {"\\\\.\\DISPLAY3", {3840, 500, 1280, 1024}, false}},
     {-1920, -300, 7040, 2460},
     {{"\\\\.\\DISPLAY1", {1920, 300, 3840, 2160}, Point{0, 0}, true},
      {"\\\\.\\DISPLAY2", {0, 0, 1920, 1080}, Point{-1920, -300}, false},
      {"\\\\.\\DISPLAY3", {5760, 800, 1280, 1024}, Point{3840, 500}, false}}},
};

TEST(VirtualScreenTest, MonitorsLandWhereTheWholeDesktopPictureHasThem) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.name);
        const Rect screen = virtual_screen_of(c.monitors);
        EXPECT_EQ(screen, c.virtual_screen);
        EXPECT_EQ(places_on_virtual_screen(c.monitors, screen), c.places);
    }
}

TEST(VirtualScreenTest, ThePlacesFillThePictureFromItsOrigin) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.name);
        const Rect screen = virtual_screen_of(c.monitors);
        int right = 0, bottom = 0, left = screen.width, top = screen.height;
        for (const MonitorPlace& place : places_on_virtual_screen(c.monitors, screen)) {
            left = std::min(left, place.area.left);
            top = std::min(top, place.area.top);
            right = std::max(right, place.area.left + place.area.width);
            bottom = std::max(bottom, place.area.top + place.area.height);
        }
        EXPECT_EQ((Rect{left, top, right - left, bottom - top}),
                  (Rect{0, 0, screen.width, screen.height}));
    }
}

TEST(VirtualScreenTest, NoMonitorsMakeAnEmptyScreen) {
    EXPECT_EQ(virtual_screen_of({}), Rect{});
    EXPECT_TRUE(places_on_virtual_screen({}, Rect{}).empty());
}

}  // namespace
}  // namespace quillmere
