// The shell on a real Wayland compositor (scripts/test_wayland.sh runs it inside
// scripts/wayland_session.sh): the area overlay and the window's start without a shared screen.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "shell/area_picker.h"
#include "shell/main_window.h"
#include "tests/shell/widget_test_support.h"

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
    ASSERT_NE(host_program, nullptr) << "run this suite through scripts/test_wayland.sh";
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
        auto* picker = new AreaPicker(stream, {{QGuiApplication::primaryScreen(),
                                                Rect{0, 0, stream.width(), stream.height()}}});
        std::optional<Rect> chosen;
        QObject::connect(picker, &AreaPicker::area_chosen, picker,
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
    ASSERT_NE(restart, nullptr) << "run this suite through scripts/test_wayland.sh";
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
    const auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("log_text"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(wait_until([&] {
        return log->toPlainText().contains(
            QStringLiteral("截图异常：未获得屏幕共享许可（用户取消了授权），不截图也不上传；下次启"
                           "动时会再次询问"));
    })) << log->toPlainText().toStdString();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(state->crop_area.get(), (Rect{0, 0, pixels.width(), pixels.height()}));
}

}  // namespace
}  // namespace quillmere
