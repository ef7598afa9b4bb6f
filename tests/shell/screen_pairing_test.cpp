#include "shell/screen_pairing.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Pairs = std::vector<std::optional<std::size_t>>;

struct PairingCase {
    const char* name;
    std::vector<ScreenFacts> screens;
    std::vector<MonitorPlace> monitors;
    Pairs pairs;
};

TEST(ScreenPairing, EachScreenFindsItsMonitor) {
    const std::vector<PairingCase> cases = {
        // X11 with per-screen scales: Qt shrinks the laptop at 150 % to 1280 x 720 units but
        // keeps its corner; RandR names the outputs as Qt does.
        {"by name, listed in another order",
         {{"DUMMY1", {1920, 0, 1280, 1024}}, {"DUMMY0", {0, 0, 1280, 720}}},
         {{"DUMMY0", {0, 0, 1920, 1080}, Point{0, 0}, true},
          {"DUMMY1", {1920, 0, 1280, 1024}, Point{1920, 0}, false}},
         {1, 0}},
        {"a name wins over a position",
         {{"HDMI-1", {0, 0, 1920, 1080}}, {"eDP-1", {1920, 0, 1280, 1024}}},
         {{"eDP-1", {0, 0, 1920, 1080}, Point{0, 0}, true},
          {"HDMI-1", {1920, 0, 1280, 1024}, Point{1920, 0}, false}},
         {1, 0}},
        // Wayland: the portal names no monitor; its streams carry their layout position.
        // The one shared output is the second screen, at scale 2.
        {"by layout position, one of two outputs shared",
         {{"HEADLESS-1", {0, 0, 1280, 720}, 1.0}, {"HEADLESS-2", {1280, 0, 640, 360}, 2.0}},
         {{"", {0, 0, 1280, 720}, Point{1280, 0}, true}},
         {std::nullopt, 0}},
        // A portal that gives every stream the position (0, 0): the size tells.
        {"by size, the position saying nothing",
         {{"HEADLESS-1", {0, 0, 1280, 720}, 1.0}, {"HEADLESS-2", {1280, 0, 800, 450}, 2.0}},
         {{"", {0, 0, 1600, 900}, Point{0, 0}, true}},
         {std::nullopt, 0}},
        {"same sizes, the corners decide",
         {{"", {0, 0, 1920, 1080}}, {"", {1920, 0, 1920, 1080}}},
         {{"", {1920, 0, 1920, 1080}, Point{1920, 0}, true},
          {"", {0, 0, 1920, 1080}, Point{0, 0}, false}},
         {1, 0}},
        {"by layout position, monitor left of the primary",
         {{"", {0, 0, 1920, 1080}}, {"", {-1280, 0, 1280, 1024}}},
         {{"", {1280, 0, 1920, 1080}, Point{0, 0}, true},
          {"", {0, 0, 1280, 1024}, Point{-1280, 0}, false}},
         {0, 1}},
        // Without names or positions, the order on the desk decides.
        {"by reading order, projector above",
         {{"a", {0, 0, 1280, 720}, 1.5}, {"b", {0, -683, 853, 683}, 1.5}},
         {{"", {0, 1024, 1920, 1080}, std::nullopt, true},
          {"", {0, 0, 1280, 1024}, std::nullopt, false}},
         {0, 1}},
        {"by reading order, projector left",
         {{"", {1280, 0, 960, 540}, 2.0}, {"", {0, 0, 1280, 1024}, 1.0}},
         {{"", {1280, 0, 1920, 1080}, std::nullopt, true},
          {"", {0, 0, 1280, 1024}, std::nullopt, false}},
         {0, 1}},
        {"more screens than monitors",
         {{"", {0, 0, 1920, 1080}}, {"", {1920, 0, 1280, 1024}}},
         {{"", {0, 0, 1920, 1080}, std::nullopt, true}},
         {0, std::nullopt}},
        {"no monitors", {{"", {0, 0, 1920, 1080}}}, {}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pair_screens(c.screens, c.monitors), c.pairs);
    }
}

TEST(ScreenPairing, AMonitorIsNeverGivenTwice) {
    // Both screens carry the one monitor's name and position.
    const Pairs pairs = pair_screens({{"DP-1", {0, 0, 100, 100}}, {"DP-1", {0, 0, 100, 100}}},
                                     {{"DP-1", {0, 0, 100, 100}, Point{0, 0}, true}});
    EXPECT_EQ(pairs, (Pairs{0, std::nullopt}));
}

TEST(MonitorMapping, DevicePixelsPerUnit) {
    struct Case {
        const char* name;
        int extent;
        int widget_extent;
        double ratio;
        double expected;
    };
    const std::vector<Case> cases = {
        {"scale 1", 1920, 1920, 1.0, 1.0},
        {"scale 2", 2560, 1280, 2.0, 2.0},
        {"1.5, a whole size", 1920, 1280, 1.5, 1.5},
        // 1280 / 1.5 = 853.33 units, which Qt rounds to 853.
        {"1.5, rounded down", 1280, 853, 1.5, 1.5},
        {"1.5, rounded up", 1024, 683, 1.5, 1.5},
        // The stream counts other pixels than Qt does: the plain quotient.
        {"disagreeing", 1920, 1280, 2.0, 1.5},
        {"no width yet", 1920, 0, 1.25, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(pixels_per_unit(c.extent, c.widget_extent, c.ratio), c.expected);
    }
}

TEST(MonitorMapping, EveryDevicePixelComesBackAtFractionalScales) {
    // Qt reports a position in units as the device pixel divided by the ratio; the mapping
    // must give that very pixel back, on a monitor that is not at the picture's origin.
    const Rect monitor{1920, 56, 1280, 1024};
    for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE(ratio);
        for (int x = 0; x < monitor.width; ++x) {
            const int y = (x * 7) % monitor.height;
            const Point mapped =
                to_monitor_pixels(QPointF(x / ratio, y / ratio), monitor, QPointF(ratio, ratio));
            ASSERT_EQ(mapped, (Point{monitor.left + x, monitor.top + y})) << x;
        }
    }
}

}  // namespace
}  // namespace quillmere
