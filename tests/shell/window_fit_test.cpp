#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "shell/log_view.h"
#include "shell/main_window.h"
#include "shell/window_fit.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

TEST(WindowFitTest, TakesTheWantedSizeWhereItFitsAndTheRoomLeftOtherwise) {
    const QSize wanted(1200, 720);
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        const char* name;
        QSize available;
        QSize expected;
    };
    for (const Case& c : {Case{"full HD", {1920, 1048}, {1200, 720}},
                          Case{"exactly enough", {1202, 745}, {1200, 720}},
                          Case{"1366 x 768 with a panel", {1366, 736}, {1200, 711}},
                          Case{"1280 x 720 with a panel", {1280, 688}, {1200, 663}},
                          Case{"1024 x 600", {1024, 568}, {1022, 543}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted_client_size(wanted, c.available, frame), c.expected);
    }
}

TEST(WindowFitTest, MovesTheFrameInsideTheAvailableArea) {
    const QRect available(0, 32, 1366, 736);
    struct Case {
        const char* name;
        QPoint from;
        QSize frame;
        QPoint expected;
    };
    for (const Case& c : {Case{"already inside", {83, 40}, {1202, 700}, {83, 40}},
                          Case{"under the panel", {83, 0}, {1202, 736}, {83, 32}},
                          Case{"off the bottom", {83, 100}, {1202, 736}, {83, 32}},
                          Case{"off the right", {300, 40}, {1202, 700}, {164, 40}},
                          Case{"off the left", {-20, 40}, {1202, 700}, {0, 40}},
                          Case{"larger than the area", {50, 50}, {1400, 800}, {0, 32}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted_frame_position(c.from, c.frame, available), c.expected);
    }
}

std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// The program's window on the small screen this test is started on (see its CMake lines),
// with a panel at the top that reserves its height.
class SmallScreenTest : public ::testing::Test {
  protected:
    void TearDown() override {
        delete window_.data();
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
};

TEST_F(SmallScreenTest, EveryControlAndTheWholeTitleBarAreOnScreen) {
    const QString expected_size = qEnvironmentVariable("QUILLMERE_TEST_SCREEN");
    ASSERT_FALSE(expected_size.isEmpty()) << "names the screen size the test is run at";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen->geometry();
    ASSERT_EQ(QStringLiteral("%1x%2").arg(whole.width()).arg(whole.height()), expected_size);
    const QRect available = screen->availableGeometry();
    ASSERT_GE(available.top(), 32) << "the panel reserves the top of the screen";

    ASSERT_TRUE(program_dir_.isValid());
    window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    // Once framed, the window settles inside the area the panel leaves.
    ASSERT_TRUE(wait_until([&] {
        const QRect frame = window_->frameGeometry();
        return frame.top() < window_->geometry().top() && available.contains(frame);
    })) << "frame "
        << describe(window_->frameGeometry()) << ", inside " << describe(window_->geometry())
        << ", available " << describe(available);
    // Where it stays: a fit that moved it again would do so at once.
    QTest::qWait(300);

    const QRect frame = window_->frameGeometry();
    const QRect inside = window_->geometry();
    EXPECT_TRUE(available.contains(frame)) << "title bar and every edge on screen, off the panel";
    EXPECT_EQ(window_->width(),
              std::min(WINDOW_W, available.width() - (frame.width() - inside.width())));
    EXPECT_EQ(window_->height(),
              std::min(WINDOW_H, available.height() - (frame.height() - inside.height())));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "the user cannot resize it";

    // Every control lies whole inside the window, at no less than the height it asks for.
    const QRect client(QPoint(0, 0), window_->size());
    int controls = 0;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QPushButton*>(widget) ||
                             qobject_cast<QAbstractSlider*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QCheckBox*>(widget) ||
                             qobject_cast<QLabel*>(widget) || qobject_cast<QGroupBox*>(widget);
        if (!control || !widget->isVisibleTo(window_) || widget->objectName().startsWith("qt_"))
            continue;
        if (qobject_cast<QAbstractSlider*>(widget) && widget->parent() != nullptr &&
            qobject_cast<LogView*>(widget->parent()->parent()))
            continue;  // the log's own scroll bar
        ++controls;
        SCOPED_TRACE(widget->metaObject()->className() +
                     (" " + widget->objectName().toStdString()));
        const QRect in_window(widget->mapTo(window_.data(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(client.contains(in_window));
        EXPECT_FALSE(widget->visibleRegion().isEmpty());
        EXPECT_GE(widget->height(), std::min(widget->minimumSizeHint().height(), 20));
    }
    EXPECT_GE(controls, 16);
    for (const char* name : {"btn_run", "btn_crop", "btn_manual_upload", "btn_min_tray"}) {
        SCOPED_TRACE(name);
        auto* button = window_->findChild<QPushButton*>(QString::fromLatin1(name));
        const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(on_screen));
        EXPECT_GE(button->height(), button->sizeHint().height());
    }
    // The preview and the log gave up the height; both still show.
    EXPECT_GE(window_->findChild<QLabel*>(QStringLiteral("label_preview"))->height(), 100);
    EXPECT_GE(window_->findChild<LogView*>(QStringLiteral("log_text"))->height(), 80);

    const QString shot =
        QStringLiteral(QUILLMERE_BINARY_DIR "/tests/shell/window_fit_%1.png").arg(expected_size);
    EXPECT_TRUE(testing::screen_image().save(shot)) << shot.toStdString();
}

}  // namespace
}  // namespace quillmere
