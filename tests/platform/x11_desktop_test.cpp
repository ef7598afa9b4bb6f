#include "platform/x11_desktop.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app_state.h"
#include "engine/screen_capture.h"
#include "tests/platform/x11_test_display.h"

namespace quillmere {
namespace {

using testing::OwnXvfb;
using testing::XPainter;

#define REQUIRE_DISPLAY()                                                              \
    do {                                                                               \
        const char* display = std::getenv("DISPLAY");                                  \
        ASSERT_TRUE(display != nullptr && *display != '\0')                            \
            << "no X display: DISPLAY is not set (run under scripts/with_desktop.sh)"; \
    } while (false)

constexpr Rgb kSurround{0x12, 0x34, 0x56};
constexpr Rgb kTopLeft{0xAB, 0xCD, 0xEF};
constexpr Rgb kTopRight{0xF0, 0x0F, 0x80};
constexpr Rgb kBottomLeft{0x01, 0x80, 0xFE};
constexpr Rgb kBottomRight{0x7F, 0xFF, 0x00};
constexpr Rgb kBlack{0, 0, 0};

// A 200 x 200 window at (300, 300): a border of 50 around four quadrants of 50 x 50.
constexpr Rect kPatternWindow{300, 300, 200, 200};

Rgb pattern_colour(int x, int y) {
    const int wx = x - kPatternWindow.left;
    const int wy = y - kPatternWindow.top;
    if (wx < 50 || wx >= 150 || wy < 50 || wy >= 150) {
        return kSurround;
    }
    if (wy < 100) {
        return wx < 100 ? kTopLeft : kTopRight;
    }
    return wx < 100 ? kBottomLeft : kBottomRight;
}

void paint_pattern(XPainter& painter) {
    const xcb_window_t window = painter.open_window(kPatternWindow, kSurround);
    painter.fill(window, Rect{50, 50, 50, 50}, kTopLeft);
    painter.fill(window, Rect{100, 50, 50, 50}, kTopRight);
    painter.fill(window, Rect{50, 100, 50, 50}, kBottomLeft);
    painter.fill(window, Rect{100, 100, 50, 50}, kBottomRight);
}

// Every pixel of picture against what the desktop shows at box's place.
template <class Expected>
void expect_pixels(const Picture& picture, const Rect& box, Expected expected) {
    ASSERT_EQ(picture.size(), (Size{box.width, box.height}));
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            ASSERT_EQ(picture.pixel(x, y), expected(box.left + x, box.top + y))
                << "at desktop " << box.left + x << "," << box.top + y;
        }
    }
}

const char* path_name(X11GrabPath path) {
    return path == X11GrabPath::shared_memory ? "shared memory" : "GetImage";
}

TEST(X11DesktopTest, GrabsExactlyTheRectangleAskedForOnBothPaths) {
    REQUIRE_DISPLAY();
    XPainter painter;
    paint_pattern(painter);

    for (const X11GrabPath path : {X11GrabPath::shared_memory, X11GrabPath::get_image}) {
        SCOPED_TRACE(path_name(path));
        X11Desktop desktop({}, path);
        ASSERT_EQ(desktop.grab_path(), path);
        // Small, then larger (the shared segment grows), then small again (it is reused).
        for (const Rect box : {Rect{349, 349, 1, 1}, Rect{330, 330, 60, 50},
                               Rect{300, 300, 200, 200}, Rect{395, 380, 11, 40}}) {
            SCOPED_TRACE(::testing::Message()
                         << box.left << "," << box.top << " " << box.width << "x" << box.height);
            expect_pixels(desktop.grab(box), box, pattern_colour);
        }
    }
}

TEST(X11DesktopTest, AWholeScreenGrabIsPiecedTogetherWithoutSeams) {
    REQUIRE_DISPLAY();
    XPainter painter;
    const Size screen = painter.screen_size();
    // Stripes seven rows high, so that any row put in the wrong place shows.
    const Rect strip{100, 0, 50, screen.height};
    const Rgb colours[3] = {kTopLeft, kTopRight, kBottomLeft};
    const xcb_window_t window = painter.open_window(strip, kSurround);
    for (int y = 0; y < strip.height; y += 7) {
        painter.fill(window, Rect{0, y, strip.width, 7}, colours[(y / 7) % 3]);
    }
    for (const X11GrabPath path : {X11GrabPath::shared_memory, X11GrabPath::get_image}) {
        SCOPED_TRACE(path_name(path));
        X11Desktop desktop({}, path);
        const Picture whole = desktop.grab(Rect{0, 0, screen.width, screen.height});
        ASSERT_EQ(whole.size(), screen);
        expect_pixels(whole.cut(strip), strip, [&](int, int y) { return colours[(y / 7) % 3]; });
    }
}

TEST(X11DesktopTest, APartOutsideTheDesktopIsBlackAndTheSizeIsKept) {
    REQUIRE_DISPLAY();
    XPainter painter;
    const Size screen = painter.screen_size();
    const Rect corner{screen.width - 60, screen.height - 40, 60, 40};
    painter.open_window(corner, kTopRight);
    painter.open_window(Rect{0, 0, 10, 10}, kBottomLeft);
    const auto desktop_colour = [&](int x, int y) {
        if (x >= corner.left && x < screen.width && y >= corner.top && y < screen.height) {
            return kTopRight;
        }
        if (x >= 0 && x < 10 && y >= 0 && y < 10) {
            return kBottomLeft;
        }
        return kBlack;  // only asked for off the desktop
    };

    for (const X11GrabPath path : {X11GrabPath::shared_memory, X11GrabPath::get_image}) {
        SCOPED_TRACE(path_name(path));
        X11Desktop desktop({}, path);
        for (const Rect box :
             {Rect{screen.width - 10, screen.height - 5, 30, 20}, Rect{-15, -15, 25, 25},
              Rect{screen.width + 5, 0, 10, 10}, Rect{0, -100, 10, 50}}) {
            SCOPED_TRACE(::testing::Message() << box.left << "," << box.top);
            expect_pixels(desktop.grab(box), box, desktop_colour);
        }
    }
}

TEST(X11DesktopTest, AnEmptyRectangleIsAnError) {
    REQUIRE_DISPLAY();
    X11Desktop desktop;
    EXPECT_THROW(desktop.grab(Rect{10, 10, 0, 5}), std::runtime_error);
    EXPECT_THROW(desktop.grab(Rect{10, 10, 5, -1}), std::runtime_error);
}

TEST(X11DesktopTest, SizeIsTheRootWindowsAndThePointerIsNeverInTheGrabs) {
    REQUIRE_DISPLAY();
    XPainter painter;
    const xcb_window_t window = painter.open_window(kPatternWindow, kSurround);
    painter.use_test_pointer(window);
    X11Desktop desktop;
    EXPECT_EQ(desktop.size(), painter.screen_size());
    EXPECT_EQ(desktop.grab_path(), X11GrabPath::shared_memory);

    for (const Point to : {Point{412, 437}, Point{330, 330}, Point{480, 470}}) {
        painter.warp_pointer(to);
        EXPECT_EQ(desktop.pointer(), std::nullopt) << "nothing to paint over";
        const std::optional<PointerImage> image = desktop.pointer_image();
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->origin, (Point{to.x - 2, to.y - 2}));
        EXPECT_EQ(image->size, (Size{8, 8}));
        const Rect under{to.x - 2, to.y - 2, 8, 8};
        expect_pixels(desktop.grab(under), under, [](int, int) { return kSurround; });
    }
}

TEST(X11DesktopTest, OneScreenIsOneMonitorCoveringTheRootWindow) {
    REQUIRE_DISPLAY();
    XPainter painter;
    X11Desktop desktop;
    const Size root = painter.screen_size();
    const std::vector<MonitorPlace> monitors = desktop.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].area, (Rect{0, 0, root.width, root.height}));
    EXPECT_EQ(monitors[0].layout_origin, (Point{0, 0}));
}

// The pointer resting on the pattern, with the box ticked and unticked: what is uploaded.
TEST(X11DesktopTest, ThePointerAtRestLooksAsTheCheckBoxSays) {
    REQUIRE_DISPLAY();
    XPainter painter;
    paint_pattern(painter);
    const xcb_window_t window = painter.open_window(Rect{390, 390, 40, 40}, kTopLeft);
    painter.use_test_pointer(window);
    painter.warp_pointer(Point{402, 402});
    auto desktop = std::make_shared<X11Desktop>();
    AppState state;
    state.crop_area.set(kPatternWindow);
    const auto screen = [](int x, int y) {
        return x >= 390 && x < 430 && y >= 390 && y < 430 ? kTopLeft : pattern_colour(x, y);
    };

    state.hide_cursor_var.set(true);
    const std::optional<Picture> hidden = capture_screen(*desktop, state);
    ASSERT_TRUE(hidden.has_value());
    expect_pixels(*hidden, kPatternWindow, screen);

    state.hide_cursor_var.set(false);
    const std::optional<Picture> shown = capture_screen(*desktop, state);
    ASSERT_TRUE(shown.has_value());
    // The pointer's top-left pixel is at (400, 400).
    expect_pixels(*shown, kPatternWindow, [&](int x, int y) {
        if (x < 400 || x >= 408 || y < 400 || y >= 407) {
            return screen(x, y);
        }
        return x < 404 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    });
}

TEST(X11DesktopTest, TwoThreadsCanGrabAtOnce) {
    REQUIRE_DISPLAY();
    XPainter painter;
    paint_pattern(painter);
    X11Desktop desktop;
    std::vector<Picture> results[2];
    const Rect boxes[2] = {Rect{300, 300, 200, 200}, Rect{340, 360, 30, 70}};
    auto worker = [&](int which) {
        for (int i = 0; i < 30; ++i) {
            results[which].push_back(desktop.grab(boxes[which]));
        }
    };
    std::thread other(worker, 1);
    worker(0);
    other.join();

    for (int which = 0; which < 2; ++which) {
        for (const Picture& picture : results[which]) {
            expect_pixels(picture, boxes[which], pattern_colour);
        }
    }
}

TEST(X11DesktopTest, ScreensOfOtherDepthsConvertToRgb) {
    constexpr Rgb kWhite{255, 255, 255};
    constexpr Rgb kRed{255, 0, 0};
    constexpr Rgb kGreen{0, 255, 0};
    constexpr Rgb kBlue{0, 0, 255};
    for (const char* geometry : {"64x48x16", "64x48x30"}) {
        SCOPED_TRACE(geometry);
        OwnXvfb server(geometry);
        XPainter painter(server.display());
        const xcb_window_t window = painter.open_window(Rect{8, 8, 40, 30}, kWhite);
        painter.fill(window, Rect{0, 0, 20, 15}, kRed);
        painter.fill(window, Rect{20, 0, 20, 15}, kGreen);
        painter.fill(window, Rect{0, 15, 20, 15}, kBlue);
        const auto colour = [&](int x, int y) {
            if (x < 8 || x >= 48 || y < 8 || y >= 38) {
                return kBlack;  // unused below
            }
            if (y < 23) {
                return x < 28 ? kRed : kGreen;
            }
            return x < 28 ? kBlue : kWhite;
        };
        for (const X11GrabPath path : {X11GrabPath::shared_memory, X11GrabPath::get_image}) {
            SCOPED_TRACE(path_name(path));
            X11Desktop desktop(server.display(), path);
            const Rect box{8, 8, 40, 30};
            expect_pixels(desktop.grab(box), box, colour);
        }
    }
}

TEST(X11DesktopTest, ADisplayThatCannotBeOpenedSaysSo) {
    try {
        X11Desktop desktop(":9876");
        FAIL() << "connected to a display that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "无法连接到 X 显示服务器：:9876");
    }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

constexpr Rgb kChanged{0x33, 0x99, 0x11};
// Watched in the change-tracking tests: the middle of the pattern window.
constexpr Rect kWatched{350, 350, 100, 100};

TEST(X11ChangeWatchTest, TheTestServerOffersDamage) {
    REQUIRE_DISPLAY();
    X11Desktop desktop;
    EXPECT_TRUE(desktop.tracks_changes());
    EXPECT_NE(desktop.watch_changes(), nullptr);
}

TEST(X11ChangeWatchTest, OnlyDrawingThatTouchesTheBoxCountsWithTheRowsItTouches) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* what;
        std::vector<Rect> fills;  // in the pattern window's coordinates
        RowSpans rows;            // of the watched box
    };
    for (const Case& c : {
             Case{"nothing drawn", {}, {}},
             Case{"inside", {Rect{60, 60, 10, 10}}, {{10, 20}}},
             Case{"one pixel at the box's last corner", {Rect{149, 149, 1, 1}}, {{99, 100}}},
             Case{"just right of the box", {Rect{150, 40, 40, 120}}, {}},
             Case{"just above the box", {Rect{0, 0, 200, 50}}, {}},
             Case{"across the box's edge", {Rect{140, 0, 60, 60}}, {{0, 10}}},
             Case{"twice, apart and then overlapping",
                  {Rect{60, 60, 10, 10}, Rect{60, 120, 10, 5}, Rect{80, 65, 5, 10}},
                  {{10, 25}, {70, 75}}},
         }) {
        SCOPED_TRACE(c.what);
        XPainter painter;
        const xcb_window_t window = painter.open_window(kPatternWindow, kSurround);
        X11Desktop desktop;
        const std::unique_ptr<ChangeWatch> watch = desktop.watch_changes();
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(watch->changed_rows(), std::nullopt) << "before any start";
        watch->start(kWatched);
        const Picture picture = desktop.grab(kWatched);
        for (const Rect& fill : c.fills) {
            painter.fill(window, fill, kChanged);
        }
        const std::optional<RowSpans> rows = watch->changed_rows();
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->spans(), c.rows.spans());
        // The other rows are as they were.
        const Picture now = desktop.grab(kWatched);
        for (int y = 0; y < kWatched.height; ++y) {
            if (!rows->touches(y, y + 1)) {
                ASSERT_EQ(picture.cut(Rect{0, y, kWatched.width, 1}),
                          now.cut(Rect{0, y, kWatched.width, 1}))
                    << "row " << y;
            }
        }
        // A new period forgets what came before it.
        watch->start(kWatched);
        EXPECT_EQ(watch->changed_rows(), RowSpans{});
    }
}

TEST(X11ChangeWatchTest, AWindowOpenedOrClosedOverTheBoxCounts) {
    REQUIRE_DISPLAY();
    XPainter painter;
    X11Desktop desktop;
    const std::unique_ptr<ChangeWatch> watch = desktop.watch_changes();
    ASSERT_NE(watch, nullptr);
    watch->start(kWatched);
    {
        XPainter other;
        other.open_window(Rect{420, 420, 100, 100}, kChanged);
        EXPECT_EQ(watch->changed_rows(), (RowSpans{{70, 100}}));
        watch->start(kWatched);
    }
    // The other client has gone, and its window with it.
    EXPECT_EQ(watch->changed_rows(), (RowSpans{{70, 100}}));
}

// The scan's captures on the real desktop: what the next scan catches and what it skips.
TEST(X11ChangeWatchTest, ScansCatchChangesInsideAndPointerMovesAndSkipTheRest) {
    REQUIRE_DISPLAY();
    XPainter painter;
    const xcb_window_t window = painter.open_window(kPatternWindow, kSurround);
    painter.warp_pointer(Point{400, 400});
    auto desktop = std::make_shared<X11Desktop>();
    AppState state;
    state.crop_area.set(kWatched);
    state.hide_cursor_var.set(true);
    ScanCapture capture;
    ASSERT_EQ(capture.capture(*desktop, state), CaptureKind::grabbed);

    struct Step {
        const char* what;
        std::function<void()> act;
        CaptureKind expected;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, CaptureKind::reused},
        {"drawing outside",
         [&] {
             painter.fill(window, Rect{0, 0, 40, 40}, kChanged);
         },
         CaptureKind::reused},
        {"a window elsewhere",
         [&] {
             painter.open_window(Rect{900, 700, 50, 50}, kChanged);
         },
         CaptureKind::reused},
        {"drawing inside, where the pointer rests",
         [&] {
             painter.fill(window, Rect{90, 90, 20, 20}, kChanged);
         },
         CaptureKind::updated},
        {"drawing inside, below the pointer",
         [&] {
             painter.fill(window, Rect{55, 130, 30, 10}, kSurround);
         },
         CaptureKind::updated},
        {"nothing again", [] {}, CaptureKind::reused},
        {"the pointer moved, not in the grabs",
         [&] {
             painter.warp_pointer(Point{380, 410});
         },
         CaptureKind::reused},
        {"painting over off, the pointer drawn in", [&] { state.hide_cursor_var.set(false); },
         CaptureKind::grabbed},
        {"painting over off, pointer moved",
         [&] {
             painter.warp_pointer(Point{360, 360});
         },
         CaptureKind::grabbed},
        {"painting over off, nothing", [] {}, CaptureKind::reused},
        {"painting over off, drawing inside",
         [&] {
             painter.fill(window, Rect{60, 60, 10, 10}, kChanged);
         },
         CaptureKind::updated},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_EQ(capture.capture(*desktop, state), step.expected);
        // The rows grabbed are those a whole grab gives now.
        const Picture whole = *capture_screen(*desktop, state);
        for (const PictureRows::Band& band : capture.rows().bands()) {
            EXPECT_EQ(band.pixels,
                      whole.cut(Rect{0, band.top, whole.width(), band.pixels.height()}));
        }
        capture.end_scan();
    }
}

TEST(X11ChangeWatchTest, ANewSizeOfTheRootWindowIsSeenByGrabsAndWatches) {
    OwnXvfb server("320x240x24");
    XPainter painter(server.display());
    painter.open_window(Rect{0, 0, 320, 240}, kSurround);
    X11Desktop desktop(server.display());
    const std::unique_ptr<ChangeWatch> watch = desktop.watch_changes();
    ASSERT_NE(watch, nullptr);
    const Rect box{100, 100, 100, 100};
    watch->start(box);
    EXPECT_EQ(desktop.grab(box).pixel(99, 99), kSurround);

    struct Step {
        Size root;
        Rgb far_corner;  // of the box, outside a root of 150 x 150
    };
    for (const Step& step : {Step{{150, 150}, Rgb{}}, Step{{320, 240}, kSurround}}) {
        painter.report_root_size(step.root);
        EXPECT_EQ(watch->changed_rows(), std::nullopt) << "a resize may change everything";
        EXPECT_EQ(desktop.size(), step.root);
        const Picture picture = desktop.grab(box);
        EXPECT_EQ(picture.pixel(10, 10), kSurround);
        EXPECT_EQ(picture.pixel(99, 99), step.far_corner);
        watch->start(box);
    }
}

TEST(X11ChangeWatchTest, WithoutDamageEveryScanGrabsAndSeesChanges) {
    OwnXvfb server("320x240x24", {"-extension", "DAMAGE"});
    XPainter painter(server.display());
    const xcb_window_t window = painter.open_window(Rect{10, 10, 100, 100}, kSurround);
    auto desktop = std::make_shared<X11Desktop>(server.display());
    EXPECT_FALSE(desktop->tracks_changes());
    EXPECT_EQ(desktop->watch_changes(), nullptr);

    AppState state;
    state.crop_area.set(Rect{0, 0, 200, 200});
    state.hide_cursor_var.set(false);
    ScanCapture capture;
    for (const Rgb colour : {kSurround, kSurround, kChanged}) {
        painter.fill(window, Rect{0, 0, 100, 100}, colour);
        ASSERT_EQ(capture.capture(*desktop, state), CaptureKind::grabbed);
        EXPECT_EQ(capture.rows().picture().pixel(50, 50), colour);
    }
}

}  // namespace
}  // namespace quillmere
