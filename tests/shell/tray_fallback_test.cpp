#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <QMessageBox>
#include <QPointer>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include "engine/upload_client.h"
#include "platform/desktop_factory.h"
#include "shell/main_window.h"
#include "tests/shell/widget_test_support.h"
#include "tests/shell/x11_tools.h"
#include "tests/support/http_test_server.h"

// Runs on a desktop without a notification area (with_desktop.sh --no-tray).
namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::BoxAnswerer;
using testing::ColourWindow;
using testing::HttpTestServer;
using testing::wait_until;
using testing::wm_state;

class NoNotificationAreaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable())
            << "this suite needs a desktop without a notification area";
        ASSERT_TRUE(program_dir_.isValid());
        window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
        ASSERT_TRUE(
            wait_until([&] { return wm_state(*window_) == QStringLiteral("Normal"); }, 20s));
    }

    void TearDown() override {
        delete window_.data();
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    // Minimised to the task bar: the user can still bring it back from there.
    bool in_the_task_bar() {
        return window_->isMinimized() && wm_state(*window_) == QStringLiteral("Iconic");
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
};

TEST_F(NoNotificationAreaTest, MinimiseGoesToTheTaskBarAndMonitoringGoesOn) {
    HttpTestServer server;
    window_->findChild<QSlider*>(QStringLiteral("slider_interval"))->setValue(20);
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(window_->is_running());
    ASSERT_TRUE(server.wait_for_requests(1, 20s));

    window_->minimize_to_tray();
    ASSERT_TRUE(wait_until([&] { return in_the_task_bar(); }));
    EXPECT_EQ(window_->tray(), nullptr);

    ColourWindow painted(QRect(100, 100, 900, 700));
    for (const QColor colour : {QColor(Qt::white), QColor(Qt::black)}) {
        SCOPED_TRACE(colour.name().toStdString());
        const std::size_t before = server.requests().size();
        painted.show(colour);
        ASSERT_TRUE(wait_until([&] { return server.requests().size() > before; }, 20s));
    }
    EXPECT_TRUE(in_the_task_bar());
    EXPECT_TRUE(window_->is_running());
}

TEST_F(NoNotificationAreaTest, YesInTheCloseBoxMinimisesToTheTaskBar) {
    {
        BoxAnswerer answerer(QMessageBox::Yes);
        window_->close();
        ASSERT_EQ(answerer.seen().size(), 1u);
    }
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(wait_until([&] { return in_the_task_bar(); }));
    EXPECT_EQ(window_->tray(), nullptr);
}

}  // namespace
}  // namespace quillmere
