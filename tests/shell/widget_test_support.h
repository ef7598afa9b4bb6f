#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "engine/upload_client.h"
#include "platform/compositor_check.h"
#include "platform/desktop_factory.h"
#include "shell/main_window.h"
#include "tests/shell/desktop_input.h"

namespace quillmere::testing {

// A window's engine parts on the test's real desktop: uploads give up after 3 seconds, and
// program_dir holds ser.ico and receives the error pages.
inline EngineParts test_engine_parts(const std::shared_ptr<AppState>& state,
                                     const QString& program_dir) {
    UploadOptions options;
    options.stall_timeout = std::chrono::seconds(3);
    options.exchange_timeout = std::chrono::seconds(3);
    options.error_page_dir = program_dir.toStdString();
    return EngineParts{state, make_desktop(), std::make_shared<UploadClient>(*state, options),
                       program_dir.toStdString(), compositor_running};
}

// The QApplication of a test program: made before the first test on the X display of the
// test, destroyed after the last one, while everything it cleans up still exists.
class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[12] = "widget_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Records the parts of a widget that get painted.
class PaintRecorder final : public QObject {
  public:
    explicit PaintRecorder(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until done() holds or the time-out passes; returns done().
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(timeout.count());
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

// Returns once the X server has handled everything this process sent it, paints included:
// reading a pixel back is a round trip behind the earlier requests.
inline void round_trip_to_display() {
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1);
}

// Types the address into the window's entry and presses start, as a user would.
inline void start_monitoring(ScreenUploadApp& window, const std::string& url) {
    window.findChild<QLineEdit*>(QStringLiteral("url_entry"))->setText(QString::fromStdString(url));
    window.toggle_run();
}

// A frameless window of one colour that can be repainted in another, to change the screen.
class ColourWindow {
  public:
    explicit ColourWindow(QRect geometry) : window_(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        window_.setGeometry(geometry);
        window_.setAutoFillBackground(true);
    }
    void show(QColor colour) {
        QPalette palette = window_.palette();
        palette.setColor(QPalette::Window, colour);
        window_.setPalette(palette);
        window_.show();
        window_.update();
    }
    QWidget& widget() { return window_; }

  private:
    QWidget window_;
};

// Answers every modal message box that opens while it lives with the given button (the
// default button when none is given), noting each box's title and text. A box nobody
// expected is still answered, so no test hangs on one.
class BoxAnswerer {
  public:
    struct Seen {
        QString title;
        QString text;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::NoButton)
        : answer_(answer) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer_active_box(); });
        timer_.start(20);
    }

    const std::vector<Seen>& seen() const { return seen_; }

  private:
    void answer_active_box() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        seen_.push_back({box->windowTitle(), box->text()});
        QAbstractButton* button = box->defaultButton();
        if (answer_ != QMessageBox::NoButton) button = box->button(answer_);
        if (button != nullptr)
            button->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    std::vector<Seen> seen_;
};

// A test with a shown window over engine parts of its own. Afterwards a mouse button a test
// left down is let go, and the scan thread must have let go of the state.
class ShownWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program_dir_.isValid());
        window_ = new ScreenUploadApp(test_engine_parts(state_, program_dir_.path()));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }

    void TearDown() override {
        delete window_.data();
        pointer_up();
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, std::chrono::seconds(20)));
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
};

}  // namespace quillmere::testing
