#pragma once

// The desk of two monitors the monitors tests run on: a laptop (DUMMY0, primary) and a
// projector (DUMMY1), each at the scale QT_SCREEN_SCALE_FACTORS gives it, on Xorg's dummy
// driver (scripts/with_desktop.sh --monitors), with a slide on each and the main window over
// engine parts of its own.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include "engine/screen_capture.h"
#include "platform/x11_desktop.h"
#include "shell/crop_picker.h"
#include "shell/log_view.h"
#include "shell/main_window.h"
#include "shell/overlay_labels.h"
#include "shell/qimage_conversion.h"
#include "tests/shell/desktop_input.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/slide_window.h"
#include "tests/shell/widget_test_support.h"
#include "tests/shell/x11_tools.h"
#include "tests/support/http_test_server.h"
#include "tests/support/webp_decoding.h"

namespace quillmere::testing {

using namespace std::chrono_literals;

inline const char* const LAPTOP = "DUMMY0";
inline const char* const PROJECTOR = "DUMMY1";

// The monitors with_desktop.sh set up, in desktop pixels: "WxH+X+Y,..." in output order.
inline std::vector<Rect> layout_from_environment() {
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

inline QScreen* screen_named(const char* name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name)) return screen;
    return nullptr;
}

inline QRect to_qrect(const Rect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

// What the overlay shows of a picture without a compositor: each channel times 0.85.
inline QImage darkened(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setOpacity(OVERLAY_OPACITY);
    painter.drawImage(0, 0, picture);
    return result;
}

inline bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline QString mode_of(const Rect& monitor) {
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
            ASSERT_TRUE(slides_.back()->show_and_wait(static_cast<int>(slides_.size())));
        }
    }

    void TearDown() override {
        if (QPointer<CropPicker> picker = window_ ? window_->findChild<CropPicker*>() : nullptr) {
            picker->close_all();
            wait_until([&] { return picker.isNull(); });
        }
        delete window_.data();
        slides_.clear();
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    // Waits until Qt, asking the server as the overlay does, finds the pointer on the monitor
    // that holds at, in desktop pixels.
    bool pointer_on_monitor_of(QPoint at) {
        const QScreen* screen =
            screen_named(to_qrect(projector_).contains(at) ? PROJECTOR : LAPTOP);
        return wait_until([&] { return QGuiApplication::screenAt(QCursor::pos()) == screen; });
    }

    // Opens the overlay from its button, as the user does, and waits until every window
    // shows. The pointer first goes to at, in desktop pixels.
    QPointer<CropPicker> open_overlay(QPoint pointer_at) {
        EXPECT_TRUE(xdotool(
            {"mousemove", QString::number(pointer_at.x()), QString::number(pointer_at.y())}));
        EXPECT_TRUE(pointer_on_monitor_of(pointer_at));
        QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("btn_crop")),
                          Qt::LeftButton);
        QPointer<CropPicker> picker = window_->findChild<CropPicker*>();
        EXPECT_FALSE(picker.isNull());
        if (picker.isNull()) return picker;
        for (CropOverlay* overlay : picker->overlays())
            EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay));
        EXPECT_TRUE(wait_until([&] {
            for (CropOverlay* overlay : picker->overlays())
                if (overlay->isActiveWindow()) return true;
            return false;
        }));
        // An exposed overlay has painted; the round trip puts that on the screen.
        round_trip_to_display();
        return picker;
    }

    QString log_text() {
        QCoreApplication::processEvents();
        return window_->findChild<LogView*>(QStringLiteral("log_text"))->plain_text();
    }

    static QString area_line(const Rect& a) {
        return QStringLiteral("] 已更新截取范围：左%1 上%2 宽%3 高%4")
            .arg(a.left)
            .arg(a.top)
            .arg(a.width)
            .arg(a.height);
    }

    // Waits until an upload shows what the desktop shows now in the crop area.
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

}  // namespace quillmere::testing
