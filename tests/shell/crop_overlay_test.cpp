#include "shell/crop_overlay.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>

#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using testing::BoxAnswerer;
using testing::wait_until;
using testing::xdotool;
using testing::xdotool_drag;

const QColor BACKGROUND{0x40, 0x40, 0x40};
const QColor SQUARE{0x20, 0x60, 0xe0};
const QRect SQUARE_BOX{600, 300, 100, 100};

// A picture of the screen's real pixel size: grey with one blue square.
QImage fake_desktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen->virtualGeometry().size() * screen->devicePixelRatio();
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(BACKGROUND);
    QPainter(&picture).fillRect(SQUARE_BOX, SQUARE);
    return picture;
}

class CropOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        overlay_ = new CropOverlay(fake_desktop());
        overlay_->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay_));
        ASSERT_TRUE(wait_until([&] { return overlay_->isActiveWindow(); }));
    }
    void TearDown() override {
        if (overlay_) overlay_->close();
        wait_until([&] { return overlay_.isNull(); });
        // Leave the button up whatever the test did.
        xdotool({"mouseup", "1"});
    }

    QPointer<CropOverlay> overlay_;
};

TEST_F(CropOverlayTest, CoversTheWholeDesktopFramelessAndOnTop) {
    EXPECT_EQ(overlay_->windowTitle(), QStringLiteral("拖动鼠标框选任意屏幕区域，ESC关闭"));
    EXPECT_TRUE(overlay_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(overlay_->windowOpacity(), 0.85, 0.01);
    EXPECT_EQ(overlay_->frameGeometry(), QGuiApplication::primaryScreen()->virtualGeometry());
}

struct DragCase {
    const char* name;
    QPoint from;  // screen pixels
    QPoint to;
    Rect area;
};

TEST_F(CropOverlayTest, AcceptedDragHandsOnTheAreaAndCloses) {
    const std::vector<DragCase> cases = {
        {"up and left", {500, 400}, {100, 100}, {100, 100, 400, 300}},
        {"down and right", {321, 123}, {1021, 623}, {321, 123, 700, 500}},
        {"smallest accepted", {50, 60}, {60, 70}, {50, 60, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (overlay_.isNull()) SetUp();
        std::optional<Rect> chosen;
        QObject receiver;
        QObject::connect(overlay_, &CropOverlay::area_chosen, &receiver,
                         [&](Rect area) { chosen = area; });
        BoxAnswerer boxes;

        ASSERT_TRUE(xdotool_drag(c.from.x(), c.from.y(), c.to.x(), c.to.y()));
        ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
        EXPECT_EQ(chosen, c.area);
        EXPECT_TRUE(boxes.seen().empty());
    }
}

TEST_F(CropOverlayTest, TooSmallDragWarnsAndKeepsTheOverlayOpen) {
    const std::vector<DragCase> cases = {
        {"9 wide", {200, 200}, {209, 400}, {200, 200, 9, 200}},
        {"9 high", {300, 300}, {600, 309}, {300, 300, 300, 9}},
        {"click without movement", {700, 500}, {700, 500}, {700, 500, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool chosen = false;
        QObject receiver;
        QObject::connect(overlay_, &CropOverlay::area_chosen, &receiver, [&] { chosen = true; });
        BoxAnswerer boxes;

        ASSERT_TRUE(xdotool_drag(c.from.x(), c.from.y(), c.to.x(), c.to.y()));
        ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
        EXPECT_EQ(boxes.seen().front().title, QStringLiteral("范围过小"));
        EXPECT_EQ(boxes.seen().front().text, QStringLiteral("框选区域不能太小！"));
        EXPECT_EQ(boxes.seen().size(), 1u);
        EXPECT_FALSE(chosen);
        ASSERT_FALSE(overlay_.isNull());
        EXPECT_TRUE(overlay_->isVisible());
        EXPECT_EQ(overlay_->selection().outline(), c.area);
    }

    // The next drag starts a new outline and may be accepted.
    std::optional<Rect> chosen;
    QObject::connect(overlay_, &CropOverlay::area_chosen, overlay_,
                     [&](Rect area) { chosen = area; });
    ASSERT_TRUE(xdotool_drag(400, 400, 380, 350));
    ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
    EXPECT_EQ(chosen, (Rect{380, 350, 20, 50}));
}

TEST_F(CropOverlayTest, EscapeClosesWithoutChoosing) {
    bool chosen = false;
    QObject::connect(overlay_, &CropOverlay::area_chosen, overlay_, [&] { chosen = true; });
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
    EXPECT_FALSE(chosen);
}

TEST_F(CropOverlayTest, ShowsThePictureAtItsOriginAndTheOutlineInRed) {
    BoxAnswerer boxes;
    ASSERT_TRUE(xdotool_drag(100, 100, 104, 300));
    ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));

    // The rendering in real pixels, whatever the display scale.
    const QImage shown = overlay_->grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.size(), overlay_->desktop_picture().size());
    EXPECT_EQ(shown.pixelColor(SQUARE_BOX.center()), SQUARE);
    EXPECT_EQ(shown.pixelColor(SQUARE_BOX.topLeft()), SQUARE);
    EXPECT_EQ(shown.pixelColor(SQUARE_BOX.left() - 1, SQUARE_BOX.top()), BACKGROUND);
    EXPECT_EQ(shown.pixelColor(20, 20), BACKGROUND);
    const QColor outline(0xff, 0x33, 0x33);
    EXPECT_EQ(shown.pixelColor(100, 200), outline);
    EXPECT_EQ(shown.pixelColor(104, 200), outline);
    EXPECT_EQ(shown.pixelColor(102, 100), outline);
    EXPECT_EQ(shown.pixelColor(102, 200), BACKGROUND);
}

}  // namespace
}  // namespace quillmere
