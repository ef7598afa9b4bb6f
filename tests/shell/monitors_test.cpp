// The area overlay on a desk of two monitors: a laptop (DUMMY0, primary) and a projector
// (DUMMY1), each at the scale QT_SCREEN_SCALE_FACTORS gives it, on Xorg's dummy driver
// (scripts/with_desktop.sh --monitors). What is checked is what a person sees: the logged
// rectangle, the uploaded picture against what the monitor showed, and the screen itself.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include "engine/screen_capture.h"
#include "platform/x11_desktop.h"
#include "shell/area_picker.h"
#include "shell/main_window.h"
#include "shell/overlay_labels.h"
#include "shell/qimage_conversion.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/slide_window.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/webp_decoding.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::BoxAnswerer;
using testing::HttpTestServer;
using testing::mismatch;
using testing::SlideWindow;
using testing::wait_until;
using testing::xdotool;

const char* const LAPTOP = "DUMMY0";
const char* const PROJECTOR = "DUMMY1";

// The monitors with_desktop.sh set up, in desktop pixels: "WxH+X+Y,..." in output order.
std::vector<Rect> layout_from_environment() {
    std::vector<Rect> monitors;
    const char* text = std::getenv("QUILLMERE_TEST_MONITORS");
    if (text == nullptr) return monitors;
    for (const QString& entry : QString::fromUtf8(text).split(',')) {
        const QStringList parts = entry.split(QRegularExpression("[x+]"));
        if (parts.size() == 4)
            monitors.push_back(
                {parts[2].toInt(), parts[3].toInt(), parts[0].toInt(), parts[1].toInt()});
    }
    return monitors;
}

QScreen* screen_named(const char* name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name)) return screen;
    return nullptr;
}

QRect to_qrect(const Rect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

// What the overlay shows of a picture without a compositor: each channel times 0.85.
QImage darkened(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setOpacity(OVERLAY_OPACITY);
    painter.drawImage(0, 0, picture);
    return result;
}

// Where the X server has a window, in desktop pixels.
QRect native_geometry(const QWidget& window) {
    QProcess query;
    query.start(QStringLiteral("xdotool"),
                {"getwindowgeometry", "--shell", QString::number(window.winId())});
    if (!query.waitForFinished(5000)) return {};
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X=")) x = value;
        if (line.startsWith("Y=")) y = value;
        if (line.startsWith("WIDTH=")) width = value;
        if (line.startsWith("HEIGHT=")) height = value;
    }
    return QRect(x, y, width, height);
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString mode_of(const Rect& monitor) {
    return QStringLiteral("%1x%2").arg(monitor.width).arg(monitor.height);
}

class MonitorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(layout_.size(), 2u) << "run under scripts/with_desktop.sh --monitors";
        laptop_ = layout_[0];
        projector_ = layout_[1];
        ASSERT_NE(screen_named(LAPTOP), nullptr);
        ASSERT_NE(screen_named(PROJECTOR), nullptr);
        // Each screen runs at the scale the test asked for.
        const QString scales = qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS");
        for (const QString& entry : scales.split(';', Qt::SkipEmptyParts)) {
            bool number = false;
            const double scale = entry.section('=', 1).toDouble(&number);
            ASSERT_TRUE(number) << entry.toStdString();
            const QScreen* screen = screen_named(entry.section('=', 0, 0).toUtf8().constData());
            ASSERT_NE(screen, nullptr) << entry.toStdString();
            ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), scale) << entry.toStdString();
        }
        ASSERT_TRUE(program_dir_.isValid());
        window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
        state_->hide_cursor_var.set(false);
        for (const char* name : {LAPTOP, PROJECTOR}) {
            slides_.push_back(std::make_unique<SlideWindow>(screen_named(name)));
            slides_.back()->show_slide(static_cast<int>(slides_.size()));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(slides_.back().get()));
        }
        QTest::qWait(200);
    }

    void TearDown() override {
        if (QPointer<AreaPicker> picker = window_ ? window_->findChild<AreaPicker*>() : nullptr) {
            picker->close_all();
            wait_until([&] { return picker.isNull(); });
        }
        delete window_.data();
        slides_.clear();
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    // Opens the overlay from its button, as the user does, and waits until every window
    // shows. The pointer first goes to at, in desktop pixels.
    QPointer<AreaPicker> open_overlay(QPoint pointer_at) {
        EXPECT_TRUE(xdotool(
            {"mousemove", QString::number(pointer_at.x()), QString::number(pointer_at.y())}));
        QTest::qWait(50);
        QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("btn_crop")),
                          Qt::LeftButton);
        QPointer<AreaPicker> picker = window_->findChild<AreaPicker*>();
        EXPECT_FALSE(picker.isNull());
        if (picker.isNull()) return picker;
        for (CropOverlay* overlay : picker->overlays())
            EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay));
        EXPECT_TRUE(wait_until([&] {
            for (CropOverlay* overlay : picker->overlays())
                if (overlay->isActiveWindow()) return true;
            return false;
        }));
        QTest::qWait(200);
        return picker;
    }

    QString log_text() {
        QCoreApplication::processEvents();
        return window_->findChild<QPlainTextEdit*>(QStringLiteral("log_text"))->toPlainText();
    }

    static QString area_line(const Rect& a) {
        return QStringLiteral("] 已更新截取范围：左%1 上%2 宽%3 高%4")
            .arg(a.left)
            .arg(a.top)
            .arg(a.width)
            .arg(a.height);
    }

    // Waits until an upload shows what the desktop shows now in the watched area.
    bool upload_matches_screen(HttpTestServer& server, std::size_t after) {
        const Rect area = state_->crop_area.get();
        const QImage expected =
            to_qimage(desktop_.grab(area))
                .scaled(1270, 760, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double best = 1.0;
        std::size_t seen = 0;
        const bool matched = wait_until(
            [&] {
                const auto requests = server.requests();
                for (std::size_t i = after; i < requests.size(); ++i) {
                    if (requests[i].parts.empty()) continue;
                    const auto decoded = testing::decode_webp(requests[i].parts.front().content);
                    if (!decoded) continue;
                    const QImage uploaded(decoded->rgb.data(), decoded->width, decoded->height,
                                          decoded->width * 3, QImage::Format_RGB888);
                    best = std::min(best, mismatch(uploaded, expected, 60));
                    seen = requests.size() - after;
                    if (best < 0.1) return true;
                }
                return false;
            },
            20s);
        if (!matched) {
            ADD_FAILURE() << seen << " uploads after the change, the closest " << best
                          << " unlike the screen";
        }
        return matched;
    }

    QPoint centre(const Rect& r) const { return to_qrect(r).center(); }

    const std::vector<Rect> layout_ = layout_from_environment();
    Rect laptop_;
    Rect projector_;
    X11Desktop desktop_;
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
    std::vector<std::unique_ptr<SlideWindow>> slides_;
};

TEST_F(MonitorsTest, TheBackendListsEachRandRMonitorInDesktopPixels) {
    const std::vector<MonitorPlace> monitors = desktop_.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (MonitorPlace{LAPTOP, laptop_, Point{laptop_.left, laptop_.top}, true}));
    EXPECT_EQ(monitors[1],
              (MonitorPlace{PROJECTOR, projector_, Point{projector_.left, projector_.top}, false}));
}

TEST_F(MonitorsTest, EveryMonitorIsCoveredAndDimmedWithTheBannerUnderThePointer) {
    QPointer<AreaPicker> picker = open_overlay(centre(projector_));
    ASSERT_FALSE(picker.isNull());
    ASSERT_EQ(picker->overlays().size(), 2u);
    const QImage screen = to_qimage(desktop_.grab_whole()).convertToFormat(QImage::Format_RGB32);
    const QImage frozen = darkened(picker->desktop_picture());
    for (const CropOverlay* overlay : picker->overlays()) {
        const Rect monitor = overlay->monitor();
        SCOPED_TRACE(overlay->monitor_screen()->name().toStdString());
        EXPECT_TRUE(monitor == laptop_ || monitor == projector_);
        // The window covers its monitor exactly, in the monitor's own pixels.
        EXPECT_EQ(native_geometry(*overlay), to_qrect(monitor));
        // Below the banner's height, the screen is the frozen picture darkened, pixel for
        // pixel: nothing squeezed, nothing left uncovered.
        const qreal ratio = overlay->devicePixelRatioF();
        const QRect banner = banner_box(overlay->fontMetrics(), overlay->rect());
        const int skip = int(banner.height() * ratio) + 4;
        const QRect below(monitor.left, monitor.top + skip, monitor.width, monitor.height - skip);
        EXPECT_LT(mismatch(screen.copy(below), frozen.copy(below), 3), 0.001);
        // The banner shows on the monitor under the pointer only.
        const QPoint inside_banner = QPoint(monitor.left, monitor.top) +
                                     (QPointF(banner.topLeft()) * ratio).toPoint() + QPoint(3, 3);
        const bool has_banner = screen.pixelColor(inside_banner) == BANNER_BACKGROUND;
        EXPECT_EQ(has_banner, monitor == projector_);
    }

    // For a person to look at: a drag under way on the laptop, banner and read-out at its scale.
    if (const char* dir = std::getenv("QUILLMERE_SHOT_DIR")) {
        const QPoint from = centre(laptop_) - QPoint(400, 250),
                     to = centre(laptop_) + QPoint(300, 200);
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                     "1", "mousemove", QString::number(to.x()), QString::number(to.y())}));
        QTest::qWait(500);
        to_qimage(desktop_.grab_whole()).save(QString::fromUtf8(dir) + "/monitors_overlay.png");
    }
}

TEST_F(MonitorsTest, ADragOnTheProjectorIsExactAndTheUploadsMatchIt) {
    HttpTestServer server;
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    struct DragCase {
        const char* name;
        QPoint from;  // from the projector's corner, in its pixels
        QPoint to;
        Rect area;  // likewise
    };
    const int w = projector_.width, h = projector_.height;
    const std::vector<DragCase> cases = {
        {"odd pixels, down and right", {37, 41}, {1001, 803}, {37, 41, 964, 762}},
        {"to the last pixel", {1200, 1000}, {w - 1, h - 1}, {1200, 1000, w - 1201, h - 1001}},
        {
            "past the edge toward the laptop, clamped",
            {500, 300},
            {laptop_.left < projector_.left ? -300 : (laptop_.top > projector_.top ? 600 : w + 300),
             laptop_.top > projector_.top ? h + 200 : 700},
            {},
        },
    };
    for (DragCase c : cases) {
        SCOPED_TRACE(c.name);
        if (c.area == Rect{}) {
            const Point a = clamp_to({c.from.x(), c.from.y()}, {0, 0, w, h});
            const Point b = clamp_to({c.to.x(), c.to.y()}, {0, 0, w, h});
            c.area = rect_between(a, b);
        }
        const Rect expected{projector_.left + c.area.left, projector_.top + c.area.top,
                            c.area.width, c.area.height};
        QPointer<AreaPicker> picker = open_overlay(centre(projector_));
        ASSERT_FALSE(picker.isNull());
        const QPoint origin(projector_.left, projector_.top);
        const QPoint from = origin + c.from, to = origin + c.to;
        ASSERT_TRUE(testing::xdotool_drag(from.x(), from.y(), to.x(), to.y()));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), expected);
        EXPECT_TRUE(wait_until([&] { return log_text().endsWith(area_line(expected)); }))
            << log_text().toStdString();
    }

    // The next slide on the projector is what goes up.
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(slides_[1]->show_and_wait(7));
    EXPECT_TRUE(upload_matches_screen(server, before));
}

TEST_F(MonitorsTest, EnterOrSpacePicksTheWholeMonitorUnderThePointer) {
    struct PickCase {
        const char* key;
        Rect monitor;
    };
    for (const PickCase& c : {PickCase{"Return", projector_}, PickCase{"space", laptop_}}) {
        SCOPED_TRACE(c.key);
        QPointer<AreaPicker> picker = open_overlay(centre(laptop_));
        ASSERT_FALSE(picker.isNull());
        // The pointer moves after the overlay opened: the pick follows it.
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre(c.monitor).x()),
                             QString::number(centre(c.monitor).y() + 7)}));
        QTest::qWait(100);
        ASSERT_TRUE(xdotool({"key", c.key}));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), c.monitor);
        EXPECT_TRUE(wait_until([&] { return log_text().endsWith(area_line(c.monitor)); }))
            << log_text().toStdString();
    }
}

TEST_F(MonitorsTest, AClickWarnsAndEscapeOnEitherMonitorClosesAll) {
    const Rect whole = state_->crop_area.get();
    for (const Rect& monitor : {projector_, laptop_}) {
        QPointer<AreaPicker> picker = open_overlay(centre(laptop_));
        ASSERT_FALSE(picker.isNull());
        const QString log_before = log_text();
        {
            BoxAnswerer boxes;
            ASSERT_TRUE(testing::xdotool_click(centre(monitor) + QPoint(11, 13)));
            ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
            EXPECT_EQ(boxes.seen().front().title, QStringLiteral("范围过小"));
        }
        ASSERT_FALSE(picker.isNull());
        EXPECT_EQ(picker->overlays().size(), 2u);
        ASSERT_TRUE(wait_until([&] {
            for (CropOverlay* overlay : picker->overlays())
                if (overlay->isActiveWindow()) return true;
            return false;
        }));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), whole);
        EXPECT_EQ(log_text(), log_before);
    }
}

// Unplugging the projector with xrandr, and plugging it back in. xrandr moves what is left to
// the desktop's origin: a laptop right of or below the projector changes its place.
class UnplugTest : public MonitorsTest {
  protected:
    void TearDown() override {
        plug_in();
        MonitorsTest::TearDown();
    }
    void unplug() {
        ASSERT_TRUE(run("xrandr", {"--output", PROJECTOR, "--off"}));
        ASSERT_TRUE(wait_until([] { return screen_named(PROJECTOR) == nullptr; }));
    }
    void plug_in() {
        if (screen_named(PROJECTOR) != nullptr) return;
        const auto at = [](const Rect& r) {
            return QStringLiteral("%1x%2").arg(r.left).arg(r.top);
        };
        ASSERT_TRUE(run("xrandr", {"--output", LAPTOP, "--pos", at(laptop_), "--output", PROJECTOR,
                                   "--mode", mode_of(projector_), "--pos", at(projector_)}));
        ASSERT_TRUE(wait_until([] { return screen_named(PROJECTOR) != nullptr; }));
    }
    // Where the laptop is once the projector is gone.
    Rect laptop_alone() {
        const std::vector<MonitorPlace> monitors = desktop_.monitors();
        EXPECT_EQ(monitors.size(), 1u);
        return monitors.empty() ? Rect{} : monitors.front().area;
    }
};

TEST_F(UnplugTest, TheProjectorsOverlayClosesAndTheLaptopsKeepsWorking) {
    QPointer<AreaPicker> picker = open_overlay(centre(laptop_));
    ASSERT_FALSE(picker.isNull());
    ASSERT_EQ(picker->overlays().size(), 2u);
    unplug();
    const Rect laptop = laptop_alone();
    ASSERT_TRUE(wait_until([&] {
        return picker && picker->overlays().size() == 1 &&
               picker->overlays().front()->monitor() == laptop;
    }));
    const CropOverlay* left = picker->overlays().front();
    EXPECT_EQ(left->monitor_screen(), screen_named(LAPTOP));
    EXPECT_TRUE(wait_until([&] { return native_geometry(*left) == to_qrect(laptop); }))
        << "the laptop's overlay is not where the laptop is now";

    const QPoint from = centre(laptop) - QPoint(100, 80);
    const QPoint to = centre(laptop) + QPoint(151, 99);
    ASSERT_TRUE(wait_until([&] { return picker && picker->overlays().front()->isActiveWindow(); }));
    BoxAnswerer boxes;
    ASSERT_TRUE(testing::xdotool_drag(from.x(), from.y(), to.x(), to.y()));
    ASSERT_TRUE(wait_until([&] { return picker.isNull() || !boxes.seen().empty(); }));
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(state_->crop_area.get(), (Rect{from.x(), from.y(), 251, 179}));
}

TEST_F(UnplugTest, AnAreaLeftOffEveryScreenIsToldOnceAndUploadsResumeWhenItReturns) {
    // The window sits on the projector, the area is the projector.
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    const QRect projector_units = screen_named(PROJECTOR)->availableGeometry();
    window_->move(projector_units.topLeft() + QPoint(20, 20));
    ASSERT_TRUE(wait_until([&] { return window_->screen() == screen_named(PROJECTOR); }));
    QPointer<AreaPicker> picker = open_overlay(centre(projector_));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
    ASSERT_EQ(state_->crop_area.get(), projector_);

    HttpTestServer server;
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    const QString gone = QStringLiteral("] 截取范围已不在任何屏幕上");
    unplug();
    // Where the laptop moved over the projector's old place, the area is on a screen still.
    const Rect laptop = laptop_alone();
    const Rect shared = overlap(laptop, projector_);
    const int told = shared.width > 0 && shared.height > 0 ? 0 : 1;
    // The window comes onto the laptop.
    EXPECT_TRUE(wait_until([&] {
        return screen_named(LAPTOP)->availableGeometry().contains(window_->frameGeometry());
    })) << window_->frameGeometry().x()
        << "," << window_->frameGeometry().y();
    if (told == 1) EXPECT_TRUE(wait_until([&] { return log_text().contains(gone); }));
    QTest::qWait(1000);
    EXPECT_EQ(log_text().count(gone), told);

    plug_in();
    slides_[1] = std::make_unique<SlideWindow>(screen_named(PROJECTOR));
    ASSERT_TRUE(slides_[1]->show_and_wait(11));
    EXPECT_TRUE(upload_matches_screen(server, server.requests().size()));
    EXPECT_EQ(log_text().count(gone), told);
}

}  // namespace
}  // namespace quillmere
