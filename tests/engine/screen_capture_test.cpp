#include "engine/screen_capture.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_desktop.h"
#include "tests/support/log_recorder.h"

namespace quillmere {
namespace {

using testing::FakeDesktop;
using testing::LogRecorder;

constexpr int kDesktopWidth = 400;
constexpr int kDesktopHeight = 300;

// Every pixel of the desktop has its own colour, so a painted colour tells where it was read.
Picture numbered_desktop() {
    Picture picture(kDesktopWidth, kDesktopHeight);
    for (int y = 0; y < kDesktopHeight; ++y) {
        for (int x = 0; x < kDesktopWidth; ++x) {
            picture.set_pixel(
                x, y,
                Rgb{static_cast<std::uint8_t>(x & 0xff), static_cast<std::uint8_t>(y & 0xff),
                    static_cast<std::uint8_t>((x >> 8) << 4 | (y >> 8))});
        }
    }
    return picture;
}

class CaptureScreenTest : public ::testing::Test {
  protected:
    CaptureScreenTest() : desktop(numbered_desktop()), log(LogRecorder::attach(state)) {}

    AppState state;
    FakeDesktop desktop;
    std::shared_ptr<LogRecorder> log;
};

struct PointerCase {
    const char* name;
    Rect crop;
    Point pointer;
    Rect square;   // in picture coordinates
    Point sample;  // in picture coordinates
};

TEST_F(CaptureScreenTest, PaintsTheSquareAroundThePointerInTheColourBesideIt) {
    // The crop is offset from the desktop's corner, so the pointer must be moved into it.
    const Rect crop{30, 40, 300, 200};
    const std::vector<PointerCase> cases = {
        {"inside", crop, {130, 90}, {82, 32, 36, 36}, {103, 53}},
        {"top-left pixel", crop, {30, 40}, {0, 0, 18, 18}, {3, 3}},
        {"bottom-right pixel", crop, {329, 239}, {281, 181, 19, 19}, {299, 199}},
        {"far right at a height inside", crop, {1000, 90}, {281, 32, 19, 36}, {299, 53}},
        {"far above and left", crop, {-500, -7}, {0, 0, 18, 18}, {3, 3}},
        {"whole desktop",
         {0, 0, kDesktopWidth, kDesktopHeight},
         {100, 50},
         {82, 32, 36, 36},
         {103, 53}},
    };
    const Picture whole = numbered_desktop();
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        state.crop_area.set(c.crop);
        desktop.set_pointer(c.pointer);

        const std::optional<Picture> picture = capture_screen(desktop, state);

        ASSERT_TRUE(picture.has_value());
        const Picture grabbed = whole.cut(c.crop);
        ASSERT_EQ(picture->size(), grabbed.size());
        const Rgb colour = grabbed.pixel(c.sample.x, c.sample.y);
        for (int y = 0; y < grabbed.height(); ++y) {
            for (int x = 0; x < grabbed.width(); ++x) {
                const bool in_square = x >= c.square.left && x < c.square.left + c.square.width &&
                                       y >= c.square.top && y < c.square.top + c.square.height;
                const Rgb expected = in_square ? colour : grabbed.pixel(x, y);
                ASSERT_EQ(picture->pixel(x, y), expected) << "at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(CaptureScreenTest, WithPointerPaintingOffThePictureIsTheCutOutAsGrabbed) {
    const Rect crop{30, 40, 300, 200};
    state.crop_area.set(crop);
    state.hide_cursor_var.set(false);
    desktop.set_pointer(Point{130, 90});

    const std::optional<Picture> picture = capture_screen(desktop, state);

    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(*picture, numbered_desktop().cut(crop));
}

TEST_F(CaptureScreenTest, WithoutAPointerPositionThePictureComesUnpaintedAndNothingIsLogged) {
    const Rect crop{30, 40, 300, 200};
    state.crop_area.set(crop);
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "pointer throws" : "no pointer");
        desktop.set_pointer(std::nullopt);
        desktop.fail_pointer(throws);

        const std::optional<Picture> picture = capture_screen(desktop, state);

        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(*picture, numbered_desktop().cut(crop));
    }
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(CaptureScreenTest, AFailedGrabIsLoggedAndGivesNone) {
    state.crop_area.set(Rect{0, 0, 100, 100});
    desktop.fail_grabs("display gone");

    EXPECT_FALSE(capture_screen(desktop, state).has_value());

    EXPECT_EQ(log->messages(), std::vector<std::string>{"截图异常：display gone"});
}

TEST_F(CaptureScreenTest, AnEmptyAreaIsLoggedAsACaptureFailureWithoutGrabbing) {
    for (const Rect crop : {Rect{}, Rect{5, 5, 0, 20}, Rect{5, 5, 20, -1}}) {
        state.crop_area.set(crop);
        EXPECT_FALSE(capture_screen(desktop, state).has_value());
    }
    EXPECT_EQ(desktop.grab_count(), 0);
    const std::vector<std::string> messages = log->messages();
    ASSERT_EQ(messages.size(), 3U);
    for (const std::string& message : messages) {
        EXPECT_EQ(message.rfind("截图异常：", 0), 0U) << message;
    }
}

TEST_F(CaptureScreenTest, AnAreaReachingPastTheDesktopKeepsItsSizeAndIsBlackOutside) {
    state.crop_area.set(Rect{350, 250, 100, 80});
    state.hide_cursor_var.set(false);

    const std::optional<Picture> picture = capture_screen(desktop, state);

    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->size(), (Size{100, 80}));
    EXPECT_EQ(picture->pixel(49, 49), numbered_desktop().pixel(399, 299));
    EXPECT_EQ(picture->pixel(50, 10), Rgb{});
    EXPECT_EQ(picture->pixel(10, 50), Rgb{});
}

// Fails unless every band of rows holds the rows of whole it stands for.
void expect_rows_of(const PictureRows& rows, const Picture& whole) {
    ASSERT_EQ(rows.size(), whole.size());
    for (const PictureRows::Band& band : rows.bands()) {
        SCOPED_TRACE("band from row " + std::to_string(band.top));
        EXPECT_EQ(band.pixels, whole.cut(Rect{0, band.top, whole.width(), band.pixels.height()}));
    }
}

// A 2 x 2 opaque black pointer with its top-left pixel at origin.
PointerImage black_pointer(Point origin) {
    return PointerImage{
        origin, Size{2, 2},
        std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}};
}

TEST_F(CaptureScreenTest, ThePointerLooksAsTheCheckBoxSaysWhateverTheGrabShows) {
    // A backend either shows the pointer in its grabs (then it tells where, for the square)
    // or gives its picture (then it is drawn in when wanted), never both.
    const Rect crop{50, 40, 100, 80};
    state.crop_area.set(crop);
    const Picture grabbed = numbered_desktop().cut(crop);
    Picture with_square = grabbed;
    paint_over_pointer(with_square, Point{70, 60}, crop);
    Picture drawn_in = grabbed;
    drawn_in.fill(Rect{20, 20, 2, 2}, Rgb{0, 0, 0});
    struct Case {
        const char* what;
        bool shown_in_grabs;
        bool hide_cursor;
        const Picture& expected;
    };
    const std::vector<Case> cases = {
        {"shown, to be hidden: the square", true, true, with_square},
        {"shown, to be shown: as grabbed", true, false, grabbed},
        {"not shown, to be hidden: as grabbed, no square", false, true, grabbed},
        {"not shown, to be shown: drawn in", false, false, drawn_in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.set_pointer(c.shown_in_grabs ? std::optional(Point{70, 60}) : std::nullopt);
        desktop.set_pointer_image(c.shown_in_grabs ? std::nullopt
                                                   : std::optional(black_pointer(Point{70, 60})));
        state.hide_cursor_var.set(c.hide_cursor);
        EXPECT_EQ(*capture_screen(desktop, state), c.expected);
    }
    EXPECT_TRUE(log->messages().empty());
}

// A scan capture on a desktop that reports changes, after one first grab.
class ScanCaptureTest : public CaptureScreenTest {
  protected:
    void SetUp() override {
        desktop.offer_watches(true);
        desktop.set_pointer(Point{100, 100});
        state.crop_area.set(kCrop);
        ASSERT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
        ASSERT_EQ(desktop.grab_count(), 1);
    }

    // What a whole grab under the same conditions gives now.
    Picture fresh() { return *capture_screen(desktop, state); }

    static constexpr Rect kCrop{20, 30, 200, 150};
    ScanCapture capture;
};

TEST_F(ScanCaptureTest, AGrabHoldsTheWholePictureUntilTheScanEnds) {
    ASSERT_TRUE(capture.rows().whole());
    EXPECT_EQ(capture.rows().picture(), fresh());
    capture.end_scan();
    EXPECT_TRUE(capture.rows().empty()) << "a crop area's pixels are let go of";
}

TEST_F(ScanCaptureTest, AnUnchangedDesktopIsReusedWithoutAGrab) {
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);
        EXPECT_TRUE(capture.rows().empty());
        EXPECT_EQ(capture.rows().size(), (Size{kCrop.width, kCrop.height}));
    }
    EXPECT_EQ(desktop.grab_count(), 1);
}

TEST_F(ScanCaptureTest, EachThingThePictureDependsOnForcesAWholeGrab) {
    struct Case {
        const char* what;
        std::function<void(FakeDesktop&, AppState&)> change;
    };
    const std::vector<Case> cases = {
        {"a change the desktop cannot place",
         [](FakeDesktop& d, AppState&) { d.set_picture(Picture(kDesktopWidth, kDesktopHeight)); }},
        {"the pointer moved, painted over",
         [](FakeDesktop& d, AppState&) {
             d.set_pointer(Point{101, 100});
         }},
        {"the pointer lost, painted over",
         [](FakeDesktop& d, AppState&) { d.set_pointer(std::nullopt); }},
        {"another area",
         [](FakeDesktop&, AppState& s) {
             s.crop_area.set(Rect{21, 30, 200, 150});
         }},
        {"painting over turned off",
         [](FakeDesktop&, AppState& s) { s.hide_cursor_var.set(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.set_picture(numbered_desktop());
        desktop.set_pointer(Point{100, 100});
        state.hide_cursor_var.set(true);
        state.crop_area.set(kCrop);
        ASSERT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
        const int grabs = desktop.grab_count();

        c.change(desktop, state);
        EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
        EXPECT_EQ(desktop.grab_count(), grabs + 1);
        ASSERT_TRUE(capture.rows().whole());
        EXPECT_EQ(capture.rows().picture(), fresh());
        // Then unchanged again.
        EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);
    }
}

TEST_F(ScanCaptureTest, DrawingInsideTheAreaGrabsOnlyTheRowsItTouches) {
    // The pointer's square covers rows 52-87 of the picture and takes its colour from row 73.
    struct Case {
        const char* what;
        std::vector<Rect> drawings;  // on the desktop
        bool hide_cursor;
        int context;
        CaptureKind kind;
        RowSpans rows;
    };
    const std::vector<Case> cases = {
        {"beside the area", {Rect{300, 0, 50, 300}}, true, 0, CaptureKind::reused, {}},
        {"a band inside", {Rect{50, 40, 30, 5}}, true, 0, CaptureKind::updated, {{10, 15}}},
        {"a band with two rows of context",
         {Rect{50, 40, 30, 5}},
         true,
         2,
         CaptureKind::updated,
         {{8, 17}}},
        {"context stops at the edges",
         {Rect{0, 30, 400, 1}, Rect{0, 179, 400, 1}},
         true,
         3,
         CaptureKind::updated,
         {{0, 4}, {146, 150}}},
        {"two bands, one across the bottom edge",
         {Rect{50, 40, 30, 5}, Rect{0, 170, 400, 50}},
         true,
         0,
         CaptureKind::updated,
         {{10, 15}, {140, 150}}},
        {"under the painted square",
         {Rect{90, 100, 5, 5}},
         true,
         0,
         CaptureKind::updated,
         {{52, 88}}},
        {"where the square's colour comes from",
         {Rect{103, 103, 1, 1}},
         true,
         0,
         CaptureKind::updated,
         {{52, 88}}},
        {"there, with painting over off",
         {Rect{90, 100, 5, 5}},
         false,
         0,
         CaptureKind::updated,
         {{70, 75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.set_picture(numbered_desktop());
        state.hide_cursor_var.set(c.hide_cursor);
        ASSERT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
        std::uint8_t shade = 0;
        for (const Rect& drawing : c.drawings) {
            shade = static_cast<std::uint8_t>(shade + 60);
            desktop.draw(drawing, Rgb{shade, 7, shade});
        }
        EXPECT_EQ(capture.capture(desktop, state, c.context), c.kind);
        EXPECT_EQ(capture.rows().rows().spans(), c.rows.spans());
        expect_rows_of(capture.rows(), fresh());
        EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused) << "then unchanged";
    }
}

TEST_F(ScanCaptureTest, AWholeCaptureGrabsEverythingWhateverTheWatchSays) {
    desktop.draw(Rect{50, 40, 30, 5}, Rgb{1, 2, 3});
    EXPECT_EQ(capture.capture_whole(desktop, state), CaptureKind::grabbed);
    ASSERT_TRUE(capture.rows().whole());
    EXPECT_EQ(capture.rows().picture(), fresh());
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);
}

TEST_F(ScanCaptureTest, AFailedGrabOfRowsLeavesNothingToReuse) {
    desktop.draw(Rect{50, 40, 30, 5}, Rgb{1, 2, 3});
    desktop.fail_grabs("gone");
    EXPECT_EQ(capture.capture(desktop, state), std::nullopt);
    EXPECT_TRUE(capture.rows().empty());
    desktop.fail_grabs(std::nullopt);
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    EXPECT_EQ(capture.rows().picture(), fresh());
    EXPECT_EQ(log->messages(), std::vector<std::string>{"截图异常：gone"});
}

TEST_F(ScanCaptureTest, RowsABackendHandsBackAtAnotherSizeAreAFailedCapture) {
    // Taken as they came, they would stand for rows they are not, or run past the picture.
    desktop.draw(Rect{50, 40, 30, 5}, Rgb{1, 2, 3});
    desktop.set_grab_result(Picture(kCrop.width + 50, 40));
    EXPECT_EQ(capture.capture(desktop, state), std::nullopt);
    EXPECT_TRUE(capture.rows().empty());
    EXPECT_EQ(log->messages(), std::vector<std::string>{"截图异常：截图尺寸不符（宽250 高40）"});
    desktop.set_grab_result(std::nullopt);
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
}

TEST_F(ScanCaptureTest, WithPaintingOverOffThePointerDoesNotMatter) {
    state.hide_cursor_var.set(false);
    ASSERT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    desktop.set_pointer(Point{5, 5});
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);
}

TEST_F(ScanCaptureTest, ADrawnInPointerIsDrawnAgainOverRowsGrabbedAnewAndItsMovesGrabWhole) {
    state.hide_cursor_var.set(false);
    desktop.set_pointer(std::nullopt);
    // Rows 70-71 of the picture.
    desktop.set_pointer_image(black_pointer(Point{100, 100}));
    ASSERT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    EXPECT_EQ(capture.rows().picture(), fresh());
    EXPECT_EQ(capture.rows().picture().pixel(80, 70), (Rgb{0, 0, 0}));

    desktop.draw(Rect{0, 101, 400, 5}, Rgb{9, 9, 9});
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::updated);
    EXPECT_EQ(capture.rows().rows().spans(), (RowSpans{{70, 76}}.spans()));
    expect_rows_of(capture.rows(), fresh());
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);

    desktop.set_pointer_image(black_pointer(Point{101, 100}));
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    EXPECT_EQ(capture.rows().picture(), fresh());
    desktop.set_pointer_image(std::nullopt);
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    EXPECT_EQ(capture.rows().picture(), fresh()) << "a pointer lost";
    EXPECT_EQ(capture.rows().picture().pixel(80, 70), numbered_desktop().pixel(100, 100));
}

TEST_F(ScanCaptureTest, AfterReleaseTheNextScanGrabs) {
    capture.release();
    EXPECT_TRUE(capture.rows().empty());
    EXPECT_FALSE(capture.grab_again(desktop)) << "nothing to grab again";
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);
}

TEST_F(ScanCaptureTest, GrabbingAgainTakesTheLastAreaAsItWasTakenAndLogsNothing) {
    capture.end_scan();
    // Settings changed since do not count: the grab is of the last capture's area.
    state.crop_area.set(Rect{0, 0, 10, 10});
    ASSERT_TRUE(capture.grab_again(desktop));
    EXPECT_EQ(desktop.grab_count(), 2);
    state.crop_area.set(kCrop);
    ASSERT_TRUE(capture.rows().whole());
    EXPECT_EQ(capture.rows().picture(), fresh());
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::reused);

    desktop.fail_grabs("gone");
    EXPECT_FALSE(capture.grab_again(desktop));
    EXPECT_TRUE(capture.rows().empty());
    EXPECT_TRUE(log->messages().empty());
    desktop.fail_grabs(std::nullopt);
    EXPECT_FALSE(capture.grab_again(desktop)) << "a failed grab keeps nothing";
    EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
}

TEST(ScanCaptureWithoutWatchTest, EveryScanGrabsWholeAndKeepsItsPicture) {
    AppState state;
    FakeDesktop desktop(numbered_desktop());
    state.crop_area.set(Rect{0, 0, 50, 50});
    ScanCapture capture;
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(capture.capture(desktop, state), CaptureKind::grabbed);
        capture.end_scan();
        // Kept for the next grab to reuse its buffer.
        ASSERT_TRUE(capture.rows().whole());
        EXPECT_EQ(capture.rows().picture(), numbered_desktop().cut(Rect{0, 0, 50, 50}));
    }
    EXPECT_EQ(desktop.grab_count(), 3);
}

TEST(PaintOverPointerTest, AOnePixelPictureTakesItsOwnColour) {
    Picture picture(1, 1);
    picture.set_pixel(0, 0, Rgb{9, 8, 7});
    paint_over_pointer(picture, Point{500, -500}, Rect{0, 0, 1, 1});
    EXPECT_EQ(picture.pixel(0, 0), (Rgb{9, 8, 7}));
}

}  // namespace
}  // namespace quillmere
