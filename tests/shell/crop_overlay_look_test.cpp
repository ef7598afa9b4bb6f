#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "platform/compositor_check.h"
#include "shell/crop_picker.h"
#include "shell/overlay_labels.h"
#include "tests/shell/crop_overlay_fixture.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::BoxAnswerer;
using testing::drag;
using testing::mismatch;
using testing::pointer_move;
using testing::rendered_label;
using testing::screen_image;
using testing::to_device;
using testing::wait_until;

const QColor READOUT_BACKGROUND{0xff, 0x33, 0x33};

bool near(QColor actual, int red, int green, int blue) {
    return std::abs(actual.red() - red) <= 2 && std::abs(actual.green() - green) <= 2 &&
           std::abs(actual.blue() - blue) <= 2;
}

// The fake desktop on an overlay of the given shade, on screen and taking input.
class OverlayLookTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (picker_) picker_->close_all();
        wait_until([&] { return picker_.isNull(); });
        testing::pointer_up();
    }

    void open(OverlayShade shade) {
        picker_ = testing::fake_picker(shade);
        overlay_ = picker_->overlays().front();
        picker_->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay_));
        ASSERT_TRUE(wait_until([&] { return overlay_->isActiveWindow(); }));
        font_ = overlay_->font();
        ASSERT_TRUE(wait_until([&] { return testing::banner_on_screen(*overlay_); }));
    }

    // Whether the screen shows a label of text in its box (logical units) as drawn here.
    double label_mismatch(const QRect& box, QColor background, const QString& text) {
        const QImage shown = screen_image().copy(to_device(box));
        return mismatch(shown, rendered_label(box.size(), font_, background, text));
    }

    QRect readout_box(const QString& text, const Rect& outline) {
        const qreal ratio = overlay_->devicePixelRatioF();
        const QRectF logical(outline.left / ratio, outline.top / ratio, outline.width / ratio,
                             outline.height / ratio);
        return size_readout_box(overlay_->fontMetrics(), text, logical, overlay_->rect());
    }

    QPointer<CropPicker> picker_;
    QPointer<CropOverlay> overlay_;
    QFont font_;
};

TEST_F(OverlayLookTest, APaintedShadeDarkensThePictureAsTheOpacityWould) {
    struct Case {
        OverlayShade shade;
        double factor;
    };
    for (const Case& c :
         {Case{OverlayShade::window_opacity, 1.0}, Case{OverlayShade::painted, 0.85}}) {
        SCOPED_TRACE(c.factor);
        // Without a compositor the window's own opacity changes nothing on screen, so what the
        // screen shows is what the overlay paints; with one (always on Windows) the desktop
        // beneath shows through, which this picture cannot tell.
        if (c.shade == OverlayShade::window_opacity && compositor_running()) continue;
        open(c.shade);
        const QImage screen = screen_image();
        const auto scaled = [&](int channel) { return int(std::lround(channel * c.factor)); };
        for (const QPoint at : {testing::OVERLAY_SQUARE_BOX.center(), QPoint(20, 900)}) {
            const QColor original = testing::fake_desktop().pixelColor(at);
            EXPECT_PRED4(near, screen.pixelColor(at), scaled(original.red()),
                         scaled(original.green()), scaled(original.blue()))
                << at.x() << "," << at.y();
        }
        // The outline keeps its own colour.
        BoxAnswerer boxes;
        ASSERT_TRUE(drag({100, 200}, {104, 400}));
        ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
        EXPECT_TRUE(wait_until([&] {
            return near(screen_image().pixelColor(100, 300), 0xff, 0x33, 0x33);
        })) << "the outline at 100,300";
        picker_->close_all();
        ASSERT_TRUE(wait_until([&] { return picker_.isNull(); }));
    }
}

TEST_F(OverlayLookTest, TheBannerAtTheTopSaysWhatToDo) {
    open(OverlayShade::painted);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString text =
        QStringLiteral("拖动鼠标框选任意屏幕区域，ESC关闭\n回车或空格键选取鼠标所在的整个屏幕");
    const QRect box = banner_box(overlay_->fontMetrics(), screen);
    EXPECT_EQ(box.top(), screen.top());
    EXPECT_NEAR(box.center().x(), screen.center().x(), 1);
    EXPECT_LT(label_mismatch(box, BANNER_BACKGROUND, text), 0.02);
    // The comparison tells texts apart.
    EXPECT_GT(
        label_mismatch(box, BANNER_BACKGROUND, QStringLiteral("拖动鼠标框选任意屏幕区域，ESC关闭")),
        0.02);
}

TEST_F(OverlayLookTest, TheSizeReadoutFollowsTheDragAndGoesWithTheRelease) {
    open(OverlayShade::painted);
    ASSERT_TRUE(testing::pointer_down({100, 100}));
    ASSERT_TRUE(pointer_move({200, 200}));
    ASSERT_TRUE(pointer_move({300, 250}));
    struct Step {
        QPoint to;
        Rect outline;
        QString text;
    };
    QString previous;
    for (const Step& step : {Step{{300, 250}, {100, 100, 200, 150}, QStringLiteral("200×150")},
                             Step{{500, 400}, {100, 100, 400, 300}, QStringLiteral("400×300")},
                             Step{{40, 60}, {40, 60, 60, 40}, QStringLiteral("60×40")}}) {
        SCOPED_TRACE(step.text.toStdString());
        ASSERT_TRUE(pointer_move(step.to));
        ASSERT_TRUE(wait_until([&] { return picker_->selection().outline() == step.outline; }));
        const QRect box = readout_box(step.text, step.outline);
        EXPECT_TRUE(
            wait_until([&] { return label_mismatch(box, READOUT_BACKGROUND, step.text) < 0.02; }));
        if (!previous.isEmpty()) {
            EXPECT_GT(label_mismatch(box, READOUT_BACKGROUND, previous), 0.02);
        }
        previous = step.text;
    }
    const QRect last_box = readout_box(previous, {40, 60, 60, 40});
    std::optional<Rect> chosen;
    QObject::connect(picker_, &CropPicker::crop_area_chosen, picker_, [&](Rect a) { chosen = a; });
    ASSERT_TRUE(testing::pointer_up());
    ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
    EXPECT_EQ(chosen, (Rect{40, 60, 60, 40}));
    EXPECT_TRUE(wait_until([&] {
        return label_mismatch(last_box, READOUT_BACKGROUND, previous) > 0.5;
    })) << "the read-out left the screen with the overlay";
}

TEST_F(OverlayLookTest, TheRightButtonCancelsLikeEscape) {
    struct Case {
        const char* name;
        bool outline_first;
    };
    for (const Case& c : {Case{"at once", false}, Case{"after a rejected outline", true}}) {
        SCOPED_TRACE(c.name);
        open(OverlayShade::painted);
        bool chosen = false;
        QObject::connect(picker_, &CropPicker::crop_area_chosen, picker_, [&] { chosen = true; });
        if (c.outline_first) {
            BoxAnswerer boxes;
            ASSERT_TRUE(drag({300, 300}, {304, 304}));
            ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
            ASSERT_TRUE(wait_until([&] { return overlay_ && overlay_->isActiveWindow(); }));
        }
        ASSERT_TRUE(testing::click({800, 500}, testing::Button::right));
        ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
        EXPECT_FALSE(chosen);
    }
}

}  // namespace
}  // namespace quillmere
