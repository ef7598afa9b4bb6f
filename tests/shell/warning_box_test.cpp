#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/crop_picker.h"
#include "shell/main_window.h"
#include "tests/shell/screen_check.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::mismatch;
using testing::pointer_move;
using testing::screen_image;
using testing::to_device;
using testing::wait_until;

const QString SHOT_DIR = QStringLiteral(QUILLMERE_BINARY_DIR "/tests/shell/");

// What the screen showed of a message box once it had time to paint.
struct BoxOnScreen {
    QString title;
    QString text;
    // Of the box's pixels on screen, the share that differs from the box's own rendering.
    double box_mismatch = 1.0;
    double button_mismatch = 1.0;
    int colours = 0;
    QImage screen;
};

// Looks at the first message box that opens while it lives: waits until the screen shows the
// box as the box renders itself (for at most `patience`, as long as a person would wait
// before calling it broken), notes what it saw and presses `answer`.
class BoxWatcher {
  public:
    explicit BoxWatcher(QMessageBox::StandardButton answer) : answer_(answer) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { look(); });
        timer_.start(50);
    }

    bool done() const { return done_; }
    const BoxOnScreen& seen() const { return seen_; }

  private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (done_ || box == nullptr || !box->isVisible() || !box->windowHandle()->isExposed())
            return;
        if (!patience_.has_value()) patience_ = QDeadlineTimer(3000);
        QAbstractButton* button = box->button(answer_);
        const QRect box_area(box->mapToGlobal(QPoint(0, 0)), box->size());
        const QRect button_area(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QImage screen = screen_image();
        const QImage shown = screen.copy(to_device(box_area));
        seen_ = {box->windowTitle(),
                 box->text(),
                 mismatch(shown, box->grab().toImage()),
                 mismatch(screen.copy(to_device(button_area)), button->grab().toImage()),
                 testing::colour_count(shown),
                 screen};
        if (seen_.box_mismatch > 0.02 && !patience_->hasExpired()) return;
        done_ = true;
        button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    std::optional<QDeadlineTimer> patience_;
    BoxOnScreen seen_;
    bool done_ = false;
};

class MessageBoxTest : public testing::ShownWindowTest {
  protected:
    void click(const char* name) {
        QTest::mouseClick(window_->findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }

    // Opens the overlay from its button and waits until it takes input.
    QPointer<CropOverlay> open_overlay() {
        click("btn_crop");
        QPointer<CropOverlay> overlay = window_->findChild<CropOverlay*>();
        EXPECT_FALSE(overlay.isNull());
        if (overlay.isNull()) return overlay;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));
        EXPECT_TRUE(wait_until([&] { return overlay && overlay->isActiveWindow(); }));
        EXPECT_TRUE(wait_until([&] { return overlay && testing::banner_on_screen(*overlay); }));
        return overlay;
    }

    static void expect_painted(const BoxOnScreen& seen) {
        EXPECT_GT(seen.colours, 20) << "not one uniform colour";
        EXPECT_LT(seen.box_mismatch, 0.02) << "the screen shows the box as it renders itself";
        EXPECT_LT(seen.button_mismatch, 0.02) << "the button and its label are readable";
    }
};

TEST_F(MessageBoxTest, TheTooSmallBoxPaintsOverTheOverlay) {
    QPointer<CropOverlay> overlay = open_overlay();
    ASSERT_FALSE(overlay.isNull());
    // A drag under way, for a person to look at: the darkened desktop, the banner, the
    // outline and its size.
    ASSERT_TRUE(testing::pointer_down({400, 300}));
    ASSERT_TRUE(pointer_move({700, 500}));
    ASSERT_TRUE(pointer_move({900, 650}));
    ASSERT_TRUE(wait_until([&] {
        return window_->findChild<CropPicker*>()->selection().outline() == Rect{400, 300, 500, 350};
    }));
    QTest::qWait(200);
    ASSERT_TRUE(screen_image().save(SHOT_DIR + QStringLiteral("crop_overlay.png")));

    BoxWatcher watcher(QMessageBox::Ok);
    ASSERT_TRUE(pointer_move({404, 303}));
    ASSERT_TRUE(testing::pointer_up());
    ASSERT_TRUE(wait_until([&] { return watcher.done(); }, 15s));
    EXPECT_EQ(watcher.seen().title, QStringLiteral("范围过小"));
    EXPECT_EQ(watcher.seen().text, QStringLiteral("框选区域不能太小！"));
    expect_painted(watcher.seen());
    ASSERT_TRUE(
        watcher.seen().screen.save(SHOT_DIR + QStringLiteral("crop_overlay_too_small.png")));
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(MessageBoxTest, TheHintBoxesPaint) {
    struct Case {
        const char* name;
        std::function<void()> trigger;
        QString text;
    };
    const std::vector<Case> cases = {
        {"start without an address", [&] { click("btn_run"); },
         QStringLiteral("请填写上传接口地址！")},
        {"manual upload while off", [&] { click("btn_manual_upload"); },
         QStringLiteral("请先启动监控再进行手动上传！")},
        {"manual upload right after the overlay",
         [&] {
             QPointer<CropOverlay> overlay = open_overlay();
             ASSERT_FALSE(overlay.isNull());
             ASSERT_TRUE(testing::drag({100, 100}, {600, 400}));
             ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
             click("btn_manual_upload");
         },
         QStringLiteral("请先启动监控再进行手动上传！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxWatcher watcher(QMessageBox::Ok);
        c.trigger();
        ASSERT_TRUE(wait_until([&] { return watcher.done(); }, 15s));
        EXPECT_EQ(watcher.seen().title, QStringLiteral("提示"));
        EXPECT_EQ(watcher.seen().text, c.text);
        expect_painted(watcher.seen());
    }
}

TEST_F(MessageBoxTest, TheCloseBoxPaints) {
    BoxWatcher watcher(QMessageBox::Cancel);
    window_->close();
    ASSERT_TRUE(watcher.done());
    EXPECT_EQ(watcher.seen().title, QStringLiteral("确认"));
    expect_painted(watcher.seen());
    EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace quillmere
