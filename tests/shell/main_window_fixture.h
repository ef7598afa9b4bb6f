#pragma once
// The main window under test, on the desktop the suites run on, with its engine parts and a
// program folder of its own.

#include "shell/log_view.h"
#include "shell/main_window.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/desktop_factory.h"
#include "shell/preview_pane.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_test_server.h"

namespace quillmere::testing {

using namespace std::chrono_literals;

inline const QString TITLE_PREFIX = QStringLiteral("Quillmere上传工具-");

inline bool near_colour(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) <= 2 &&
           std::abs(actual.green() - expected.green()) <= 2 &&
           std::abs(actual.blue() - expected.blue()) <= 2;
}

// The background of a button as it is drawn, sampled in its top padding, clear of the text.
inline QColor button_background(QPushButton* button) {
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 2);
}

// The box a preview picture must fit, in device pixels.
inline QSize device_bounds(const QLabel* label) {
    const qreal ratio = label->devicePixelRatioF();
    return QSize(static_cast<int>((label->width() - 10) * ratio),
                 static_cast<int>((label->height() - 10) * ratio));
}

// The pixels of a button lighter than floor in every channel. Antialiased strokes of white
// text mostly lie between the background and white (under wine nearly all of them), so white
// text shows as some pixels near white and many light ones.
inline int light_pixels(QPushButton* button, int floor) {
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > floor && c.green() > floor && c.blue() > floor;
        }
    }
    return count;
}

// Presses a key in every modal box that opens while it lives, as a user dismissing it would.
class BoxKeyPresser {
  public:
    explicit BoxKeyPresser(Qt::Key key) : key_(key) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (QWidget* box = QApplication::activeModalWidget(); box && box->isVisible()) {
                ++presses_;
                QTest::keyClick(box, key_);
            }
        });
        timer_.start(20);
    }
    int presses() const { return presses_; }

  private:
    Qt::Key key_;
    QTimer timer_;
    int presses_ = 0;
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(program_dir_.isValid()); }

    void TearDown() override {
        delete window_.data();
        // A scan thread holds the state until its last scan has ended; no test may leave
        // one running into the next.
        EXPECT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
    }

    ScreenUploadApp& open_window(bool show = true) {
        window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
        if (show) {
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
        }
        return *window_;
    }

    template <class T>
    T* child(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QString log_text() { return child<LogView>("log_text")->plain_text(); }

    // The preview picture on show; null before the first.
    QImage preview_shown() {
        const auto* pane = child<QLabel>("label_preview")->findChild<PreviewPane*>();
        EXPECT_NE(pane, nullptr);
        return pane != nullptr ? pane->picture_shown() : QImage();
    }

    void click(const char* button) {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    }

    void start_monitoring(const std::string& url) {
        child<QLineEdit>("url_entry")->setText(QString::fromStdString(url));
        click("btn_run");
        ASSERT_TRUE(window_->is_running());
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
};

}  // namespace quillmere::testing
