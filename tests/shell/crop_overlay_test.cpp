#include "shell/crop_picker.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "engine/change_detector.h"
#include "engine/screen_capture.h"
#include "engine/upload_client.h"
#include "platform/desktop_factory.h"
#include "shell/log_view.h"
#include "shell/main_window.h"
#include "shell/preview_pane.h"
#include "tests/shell/crop_overlay_fixture.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::BoxAnswerer;
using testing::drag;
using testing::HttpTestServer;
using testing::press_keys;
using testing::wait_until;

using testing::fake_desktop;
const QColor BACKGROUND = testing::OVERLAY_BACKGROUND;
const QColor SQUARE = testing::OVERLAY_SQUARE;
const QRect SQUARE_BOX = testing::OVERLAY_SQUARE_BOX;

// A colour as the overlay shows it: darkened by the opacity when it paints its shade.
bool shown_as(QColor shown, QColor colour, OverlayShade shade) {
    const double factor = shade == OverlayShade::painted ? 0.85 : 1.0;
    const auto near = [&](int a, int b) { return std::abs(a - int(std::lround(b * factor))) <= 2; };
    return near(shown.red(), colour.red()) && near(shown.green(), colour.green()) &&
           near(shown.blue(), colour.blue());
}

class CropOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        picker_ = testing::fake_picker();
        overlay_ = picker_->overlays().front();
        picker_->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay_));
        ASSERT_TRUE(wait_until([&] { return overlay_->isActiveWindow(); }));
    }
    void TearDown() override {
        if (picker_) picker_->close_all();
        wait_until([&] { return picker_.isNull(); });
        // Leave the button up whatever the test did.
        testing::pointer_up();
    }

    QPointer<CropPicker> picker_;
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
        QObject::connect(picker_, &CropPicker::crop_area_chosen, &receiver,
                         [&](Rect area) { chosen = area; });
        BoxAnswerer boxes;

        ASSERT_TRUE(drag(c.from, c.to));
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
        QObject::connect(picker_, &CropPicker::crop_area_chosen, &receiver, [&] { chosen = true; });
        BoxAnswerer boxes;

        ASSERT_TRUE(drag(c.from, c.to));
        ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
        EXPECT_EQ(boxes.seen().front().title, QStringLiteral("范围过小"));
        EXPECT_EQ(boxes.seen().front().text, QStringLiteral("框选区域不能太小！"));
        EXPECT_EQ(boxes.seen().size(), 1u);
        EXPECT_FALSE(chosen);
        ASSERT_FALSE(overlay_.isNull());
        EXPECT_TRUE(overlay_->isVisible());
        EXPECT_EQ(picker_->selection().outline(), c.area);
    }

    // The next drag starts a new outline and may be accepted.
    std::optional<Rect> chosen;
    QObject::connect(picker_, &CropPicker::crop_area_chosen, picker_,
                     [&](Rect area) { chosen = area; });
    ASSERT_TRUE(drag({400, 400}, {380, 350}));
    ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
    EXPECT_EQ(chosen, (Rect{380, 350, 20, 50}));
}

TEST_F(CropOverlayTest, TheWarningShowsAboveTheOverlayAndTakesAClick) {
    // The box runs its own event loop inside the release, so it is answered from timers: a
    // real click on its button once it is on screen, and, should that not reach it, a forced
    // close later so that the test ends either way.
    QString title;
    QString button_text;
    bool clicked = false;
    bool forced = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isActiveWindow() || !box->windowHandle()->isExposed()) return;
        clicker.stop();
        title = box->windowTitle();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        button_text = ok->text();
        // A click where the button shows reaches the button, not the overlay below it.
        const QPointF centre =
            QPointF(ok->mapToGlobal(ok->rect().center())) * ok->devicePixelRatioF();
        clicked = testing::click(centre.toPoint());
    });
    clicker.start(20);
    QTimer::singleShot(5000, overlay_, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            forced = true;
            box->reject();
        }
    });

    ASSERT_TRUE(drag({200, 200}, {205, 205}));
    ASSERT_TRUE(wait_until([&] { return clicked || forced; }, 10s));
    wait_until([] { return QApplication::activeModalWidget() == nullptr; });
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(forced);
    EXPECT_EQ(title, QStringLiteral("范围过小"));
    EXPECT_EQ(button_text, QStringLiteral("确定"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_FALSE(overlay_.isNull());
    EXPECT_TRUE(overlay_->isVisible());
    EXPECT_EQ(picker_->selection().outline(), (Rect{200, 200, 5, 5}));
}

TEST_F(CropOverlayTest, EscapeClosesWithoutChoosing) {
    bool chosen = false;
    QObject::connect(picker_, &CropPicker::crop_area_chosen, picker_, [&] { chosen = true; });
    ASSERT_TRUE(press_keys({Qt::Key_Escape}));
    ASSERT_TRUE(wait_until([&] { return overlay_.isNull(); }));
    EXPECT_FALSE(chosen);
}

TEST_F(CropOverlayTest, ShowsThePictureAtItsOriginAndTheOutlineInRed) {
    BoxAnswerer boxes;
    ASSERT_TRUE(drag({100, 100}, {104, 300}));
    ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));

    // The rendering in real pixels, whatever the display scale.
    const QImage shown = overlay_->grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.size(), picker_->desktop_picture().size());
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

// The overlay as the main window opens it, on the real desktop.
class OpenCropWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program_dir_.isValid());
        window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
    }

    void TearDown() override {
        delete window_.data();
        delete marker_.data();
        testing::pointer_up();
        // A scan thread holds the state until its last scan has ended.
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    // Opens the overlay from the button, as the user does, and waits until it takes input.
    CropOverlay* open_overlay() {
        QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("btn_crop")),
                          Qt::LeftButton);
        CropOverlay* overlay = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<CropOverlay*>(widget);
                candidate && candidate->isVisible())
                overlay = candidate;
        }
        EXPECT_NE(overlay, nullptr);
        if (overlay == nullptr) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay));
        EXPECT_TRUE(wait_until([&] { return overlay->isActiveWindow(); }));
        return overlay;
    }

    QString log_text() {
        QCoreApplication::processEvents();
        return window_->findChild<LogView*>(QStringLiteral("log_text"))->plain_text();
    }

    // A plain window of one colour near the bottom-right corner, until it is on screen.
    void show_marker(QColor colour) {
        if (marker_.isNull()) {
            marker_ = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            marker_->setGeometry(screen.width() - 300, screen.height() - 220, 160, 120);
            marker_->setAutoFillBackground(true);
        }
        QPalette palette = marker_->palette();
        palette.setColor(QPalette::Window, colour);
        marker_->setPalette(palette);
        marker_->show();
        marker_->update();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(marker_.data()));
        const QRect box = marker_screen_box();
        const Rgb expected{static_cast<std::uint8_t>(colour.red()),
                           static_cast<std::uint8_t>(colour.green()),
                           static_cast<std::uint8_t>(colour.blue())};
        ASSERT_TRUE(wait_until([&] {
            const Picture grabbed =
                desktop_->grab(Rect{box.x(), box.y(), box.width(), box.height()});
            return grabbed.pixel(0, 0) == expected &&
                   grabbed.pixel(box.width() - 1, box.height() - 1) == expected;
        }));
    }

    // Where the desktop shows the marker, in screen pixels, whatever the display scale.
    QRect marker_screen_box() { return testing::screen_box(*marker_); }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    std::shared_ptr<Desktop> desktop_ = make_desktop();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
    QPointer<QWidget> marker_;
};

TEST_F(OpenCropWindowTest, EachOpeningFreezesAFreshGrabOfTheDesktop) {
    for (const QColor colour : {QColor(0x20, 0xa0, 0x50), QColor(0xc0, 0x40, 0x90)}) {
        SCOPED_TRACE(colour.name().toStdString());
        show_marker(colour);
        const QRect box = marker_screen_box();
        QPointer<CropOverlay> overlay = open_overlay();
        ASSERT_FALSE(overlay.isNull());

        const CropPicker* picker = window_->findChild<CropPicker*>();
        ASSERT_NE(picker, nullptr);
        const QImage& frozen = picker->desktop_picture();
        const Size desktop = desktop_->size();
        EXPECT_EQ(frozen.size(), QSize(desktop.width, desktop.height));
        for (const QPoint corner : {box.topLeft(), box.bottomRight(), box.center()})
            EXPECT_EQ(frozen.pixelColor(corner), colour);
        // And as drawn on the overlay.
        const QImage shown = overlay->grab().toImage();
        EXPECT_PRED3(shown_as, shown.pixelColor(box.center()), colour, picker->shade());

        ASSERT_TRUE(press_keys({Qt::Key_Escape}));
        ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
    }
}

TEST_F(OpenCropWindowTest, AcceptedDragReplacesTheAreaLogsItAndKeepsTheBaseline) {
    const std::optional<AverageHash> baseline = AverageHash().set(3).set(200);
    state_->last_hash.set(baseline);
    QPointer<CropOverlay> overlay = open_overlay();
    ASSERT_FALSE(overlay.isNull());

    ASSERT_TRUE(drag({500, 400}, {100, 100}));
    ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
    EXPECT_EQ(state_->crop_area.get(), (Rect{100, 100, 400, 300}));
    EXPECT_TRUE(wait_until([&] {
        return log_text().endsWith(QStringLiteral("] 已更新截取范围：左100 上100 宽400 高300"));
    })) << log_text().toStdString();
    EXPECT_EQ(state_->last_hash.get(), baseline);
}

TEST_F(OpenCropWindowTest, WhileMonitoringTheNewAreaIsWhatTheNextCaptureShows) {
    HttpTestServer server;
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(window_->is_running());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    QPointer<CropOverlay> overlay = open_overlay();
    ASSERT_FALSE(overlay.isNull());
    ASSERT_TRUE(drag({30, 40}, {230, 190}));
    ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
    ASSERT_EQ(state_->crop_area.get(), (Rect{30, 40, 200, 150}));
    EXPECT_TRUE(window_->is_running());

    // The preview shows small captures at their own size.
    const auto* preview =
        window_->findChild<QLabel*>(QStringLiteral("label_preview"))->findChild<PreviewPane*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(wait_until([&] { return preview->picture_shown().size() == QSize(200, 150); }, 10s))
        << preview->picture_shown().width() << "x" << preview->picture_shown().height();
}

TEST_F(OpenCropWindowTest, EscapeOrATooSmallDragLeavesAreaAndLogUnchanged) {
    const Rect whole = state_->crop_area.get();
    struct Case {
        const char* name;
        QPoint from;
        QPoint to;
    };
    for (const Case& c : {Case{"escape at once", {}, {}}, Case{"9 wide", {200, 200}, {209, 400}},
                          Case{"click", {300, 300}, {300, 300}}}) {
        SCOPED_TRACE(c.name);
        const QString log_before = log_text();
        QPointer<CropOverlay> overlay = open_overlay();
        ASSERT_FALSE(overlay.isNull());
        if (c.from != c.to || c.from != QPoint()) {
            BoxAnswerer boxes;
            ASSERT_TRUE(drag(c.from, c.to));
            ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
            EXPECT_FALSE(overlay.isNull());
            ASSERT_TRUE(wait_until([&] { return overlay && overlay->isActiveWindow(); }));
        }
        ASSERT_TRUE(press_keys({Qt::Key_Escape}));
        ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), whole);
        EXPECT_EQ(log_text(), log_before);
    }
}

TEST_F(OpenCropWindowTest, WhatTheUserOutlinesIsWhatIsCaptured) {
    const QColor colour(0x30, 0x70, 0xd0);
    show_marker(colour);
    const QRect box = marker_screen_box();
    QPointer<CropOverlay> overlay = open_overlay();
    ASSERT_FALSE(overlay.isNull());

    ASSERT_TRUE(drag(box.topLeft(), box.topLeft() + QPoint(box.width(), box.height())));
    ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
    ASSERT_EQ(state_->crop_area.get(), (Rect{box.x(), box.y(), box.width(), box.height()}));

    // Unticked, the pointer would be drawn in: it rests well away from the box.
    state_->hide_cursor_var.set(false);
    ASSERT_TRUE(testing::pointer_move(box.topLeft() + QPoint(box.width() + 80, box.height() + 80)));
    const Rgb expected{static_cast<std::uint8_t>(colour.red()),
                       static_cast<std::uint8_t>(colour.green()),
                       static_cast<std::uint8_t>(colour.blue())};
    // Once the overlay has left the screen, the capture is the marker and nothing else.
    EXPECT_TRUE(wait_until([&] {
        const std::optional<Picture> captured = capture_screen(*desktop_, *state_);
        if (!captured || captured->size() != Size{box.width(), box.height()}) return false;
        for (int y = 0; y < captured->height(); ++y)
            for (int x = 0; x < captured->width(); ++x)
                if (captured->pixel(x, y) != expected) return false;
        return true;
    }));
}

}  // namespace
}  // namespace quillmere
