// The shell on a real Wayland compositor (scripts/test.sh wayland runs it inside
// scripts/wayland_session.sh): the crop picker and the window's start without a shared screen.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "platform/wayland_desktop.h"
#include "shell/crop_picker.h"
#include "shell/log_view.h"
#include "shell/main_window.h"
#include "shell/qimage_conversion.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/slide_window.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/webp_decoding.h"

namespace quillmere {
namespace {

using testing::wait_until;

TEST(WaylandShellTest, QtRunsNativelyOnWayland) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

// With a notification host on the session bus, minimising puts the icon there through
// StatusNotifierItem, and activating the icon brings the window back.
TEST(WaylandShellTest, TheTrayIconIsAStatusNotifierItem) {
    const char* host_program = std::getenv("QUILLMERE_NOTIFICATION_HOST");
    ASSERT_NE(host_program, nullptr) << "run this suite through scripts/test.sh wayland";
    QProcess host;
    host.start(QString::fromLocal8Bit(host_program), {});
    struct Stop {
        QProcess& process;
        ~Stop() {
            process.closeWriteChannel();
            process.waitForFinished(5000);
        }
    } stop{host};
    QString said;
    const auto host_said = [&](const QString& text) {
        return wait_until([&] {
            said += QString::fromUtf8(host.readAllStandardOutput());
            return said.contains(text);
        });
    };
    ASSERT_TRUE(host_said(QStringLiteral("ready"))) << said.toStdString();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

    QTemporaryDir program_dir;
    auto state = std::make_shared<AppState>();
    auto window =
        std::make_unique<ScreenUploadApp>(testing::test_engine_parts(state, program_dir.path()));
    window->show();
    ASSERT_TRUE(wait_until([&] { return window->isVisible(); }));
    window->minimize_to_tray();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(host_said(QStringLiteral("registered ")))
        << "no icon registered with the notification host: " << said.toStdString();
    host.write("activate\n");
    EXPECT_TRUE(wait_until([&] { return window->isVisible(); }))
        << "activating the icon did not bring the window back";
}

// The stream of an output scaled by s has s times its size in Qt's units; the overlay covers
// the output and maps its positions onto the stream's pixels.
TEST(WaylandShellTest, TheOverlayCoversTheOutputAndMapsToStreamPixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize output = screen->geometry().size();
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QImage stream(output * scale, QImage::Format_RGB888);
        stream.fill(Qt::darkGray);
        auto* picker = new CropPicker(stream, {{QGuiApplication::primaryScreen(),
                                                Rect{0, 0, stream.width(), stream.height()}}});
        std::optional<Rect> chosen;
        QObject::connect(picker, &CropPicker::crop_area_chosen, picker,
                         [&chosen](Rect area) { chosen = area; });
        CropOverlay* overlay = picker->overlays().front();
        QPointer<CropOverlay> alive(overlay);
        picker->open();
        ASSERT_TRUE(wait_until([&] {
            return overlay->isFullScreen() && overlay->size() == output;
        })) << "overlay "
            << overlay->width() << "x" << overlay->height() << ", output " << output.width() << "x"
            << output.height();

        QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QTest::mouseMove(overlay, QPoint(200, 120));
        QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, (Rect{100 * scale, 50 * scale, 200 * scale, 150 * scale}));
        ASSERT_TRUE(wait_until([&] { return alive.isNull(); })) << "the overlay stayed open";
    }
}

// With the portal refusing to share, the window still opens and its log says why.
TEST(WaylandShellTest, WithoutConsentTheWindowOpensAndSaysWhy) {
    const char* restart = std::getenv("QUILLMERE_PORTAL_BACKEND_RESTART");
    ASSERT_NE(restart, nullptr) << "run this suite through scripts/test.sh wayland";
    ASSERT_EQ(std::system((std::string(restart) + " refuse").c_str()), 0);
    struct Restore {
        std::string command;
        ~Restore() { std::system(command.c_str()); }
    } restore{std::string(restart) + " none"};
    // A state folder of its own: no consent saved by earlier tests.
    QTemporaryDir state_home;
    ASSERT_TRUE(state_home.isValid());
    ::setenv("XDG_STATE_HOME", state_home.path().toLocal8Bit().constData(), 1);

    QTemporaryDir program_dir;
    auto state = std::make_shared<AppState>();
    auto window =
        std::make_unique<ScreenUploadApp>(testing::test_engine_parts(state, program_dir.path()));
    window->show();
    const auto* log = window->findChild<LogView*>(QStringLiteral("log_text"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(wait_until([&] {
        return log->plain_text().contains(
            QStringLiteral("截图异常：未获得屏幕共享许可（用户取消了授权），不截图也不上传；下次启"
                           "动时会再次询问"));
    })) << log->plain_text().toStdString();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(state->crop_area.get(), (Rect{0, 0, pixels.width(), pixels.height()}));
}

QScreen* screen_named(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    return nullptr;
}

// A second output at scale 2 right of the first, and the portal sharing it alone, as its
// chooser picks: the overlay opens on that output and maps to the stream's pixels, and what
// is uploaded is what the output shows. The wlroots portal gives the stream the position
// (0, 0) whichever output it shows, so the pairing goes by size here.
TEST(WaylandShellTest, ASecondOutputAtScale2IsCoveredAndUploadedExactly) {
    using namespace std::chrono_literals;
    const char* restart = std::getenv("QUILLMERE_PORTAL_BACKEND_RESTART");
    ASSERT_NE(restart, nullptr) << "run this suite through scripts/test.sh wayland";
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    ASSERT_EQ(std::system("swaymsg -q create_output"), 0);
    ASSERT_TRUE(wait_until([] { return QGuiApplication::screens().size() == 2; }));
    QString name;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) name = screen->name();
    const std::string output = name.toStdString();
    struct Restore {
        std::string commands;
        ~Restore() { std::system(commands.c_str()); }
    } restore{std::string(restart) + " none; swaymsg -q output " + output + " unplug"};
    ASSERT_EQ(
        std::system(("swaymsg -q output " + output + " resolution 1600x900 scale 2 position 1280 0")
                        .c_str()),
        0);
    ASSERT_TRUE(wait_until([&] {
        const QScreen* screen = screen_named(name);
        return screen != nullptr && screen->devicePixelRatio() == 2 &&
               screen->geometry() == QRect(1280, 0, 800, 450);
    }));
    ASSERT_EQ(std::system((std::string(restart) + " none " + output).c_str()), 0);
    QTemporaryDir state_home;
    ASSERT_TRUE(state_home.isValid());
    ::setenv("XDG_STATE_HOME", state_home.path().toLocal8Bit().constData(), 1);

    testing::SlideWindow slide(screen_named(name));
    ASSERT_TRUE(slide.show_and_wait(3));
    QTemporaryDir program_dir;
    auto state = std::make_shared<AppState>();
    state->hide_cursor_var.set(false);
    auto window =
        std::make_unique<ScreenUploadApp>(testing::test_engine_parts(state, program_dir.path()));
    // The stream is the second output's pixels, slide and all.
    Desktop& desktop = window->desktop();
    ASSERT_EQ(desktop.size(), (Size{1600, 900}));
    const std::vector<MonitorPlace> monitors = desktop.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].area, (Rect{0, 0, 1600, 900}));
    EXPECT_LT(
        testing::mismatch(to_qimage(desktop.grab_whole()),
                          testing::slide_picture(QSize(1602, 902), 3).copy(0, 0, 1600, 900), 10),
        0.01);

    window->open_crop_window();
    QPointer<CropPicker> picker = window->findChild<CropPicker*>();
    ASSERT_FALSE(picker.isNull());
    ASSERT_EQ(picker->overlays().size(), 1u);
    CropOverlay* overlay = picker->overlays().front();
    EXPECT_EQ(overlay->monitor_screen(), screen_named(name));
    ASSERT_TRUE(wait_until([&] {
        return overlay->isFullScreen() && overlay->size() == QSize(800, 450) &&
               overlay->devicePixelRatioF() == 2;
    })) << overlay->width()
        << "x" << overlay->height();

    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(101, 51));
    QTest::mouseMove(overlay, QPoint(200, 120));
    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(301, 201));
    ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
    const Rect area{202, 102, 400, 300};
    EXPECT_EQ(state->crop_area.get(), area);

    testing::HttpTestServer server;
    testing::start_monitoring(*window, server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(slide.show_and_wait(8));
    const QImage expected = to_qimage(desktop.grab(area))
                                .scaled(1270, 760, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(
        testing::mismatch(to_qimage(desktop.grab(area)),
                          testing::slide_picture(QSize(1602, 902), 8).copy(202, 102, 400, 300), 10),
        0.01);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto requests = server.requests();
            for (std::size_t i = before; i < requests.size(); ++i) {
                if (requests[i].parts.empty()) continue;
                const auto decoded = testing::decode_webp(requests[i].parts.front().content);
                if (!decoded) continue;
                const QImage uploaded(decoded->rgb.data(), decoded->width, decoded->height,
                                      decoded->width * 3, QImage::Format_RGB888);
                if (testing::mismatch(uploaded, expected, 60) < 0.1) return true;
            }
            return false;
        },
        20s));
}

}  // namespace
}  // namespace quillmere
