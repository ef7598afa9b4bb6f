// The run log view of the main window under an endpoint that answers every upload with a
// huge failure reply.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "shell/main_window.h"
#include "shell/ui_mailbox.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::PaintRecorder;
using testing::ServerReply;
using testing::wait_until;

const QString FAILURE_PREFIX =
    QStringLiteral("⚠️自动上传失败，不更新基准哈希：");
const QString ELLIPSIS = QStringLiteral("…");

TEST(UiMailboxLines, LinesFromOtherThreadsWaitAndArriveAsOneBatchInOrder) {
    QObject target;
    std::vector<std::pair<QStringList, UiMailbox::Delivery>> batches;
    UiMailbox mailbox(&target, {}, [&](const QStringList& lines, UiMailbox::Delivery delivery) {
        batches.emplace_back(lines, delivery);
    });

    QStringList posted;
    for (int i = 0; i < 1000; ++i) posted << QStringLiteral("行%1").arg(i);
    std::thread([&] {
        for (const QString& line : posted) mailbox.post_line(line);
    }).join();
    EXPECT_TRUE(batches.empty()) << "nothing is shown on the posting thread";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].first, posted);
    EXPECT_EQ(batches[0].second, UiMailbox::Delivery::queued);

    // A line from the target's own thread is shown at once, after the lines still waiting.
    std::thread([&] { mailbox.post_line(QStringLiteral("等待")); }).join();
    mailbox.post_line(QStringLiteral("此线程"));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].first, QStringList({QStringLiteral("等待"), QStringLiteral("此线程")}));
    EXPECT_EQ(batches[1].second, UiMailbox::Delivery::at_once);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(batches.size(), 2u) << "an empty batch is not shown";

    // Closed: lines waiting and lines still to come are dropped.
    std::thread([&] { mailbox.post_line(QStringLiteral("关闭前")); }).join();
    mailbox.close();
    std::thread([&] { mailbox.post_line(QStringLiteral("关闭后")); }).join();
    mailbox.post_line(QStringLiteral("关闭后"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(batches.size(), 2u);
}

TEST(UiMailboxPictures, OnlyTheNewestWaitsAndBringsTheRowsOfThoseItSkipped) {
    QObject target;
    std::vector<PreviewUpdate> shown;
    UiMailbox mailbox(&target, [&](PreviewUpdate update) { shown.push_back(std::move(update)); },
                      {});
    const auto on_screen = std::make_shared<const ScreenPicture>();
    auto first = std::make_shared<const ScreenPicture>();
    auto second = std::make_shared<const ScreenPicture>();
    const auto third = std::make_shared<const ScreenPicture>();
    std::thread([&] {
        mailbox.post_picture({first, on_screen.get(), {{0, 2}}});
        mailbox.post_picture({second, first.get(), {{10, 12}}});
        mailbox.post_picture({third, second.get(), {{1, 5}}});
    }).join();
    EXPECT_TRUE(shown.empty()) << "nothing is shown on the posting thread";
    // The skipped pictures are let go of at once, so the scan loop can write into them again.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 1);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].picture, third);
    EXPECT_EQ(shown[0].follows, on_screen.get());
    EXPECT_EQ(shown[0].changed, (RowSpans{{0, 5}, {10, 12}}));
}

TEST(UiMailboxLines, QueuedBatchesAreSpacedAndALoneLineIsShownAtTheNextTurn) {
    using Clock = std::chrono::steady_clock;
    QObject target;
    std::vector<Clock::time_point> shown_at;
    QStringList received;
    UiMailbox mailbox(&target, {}, [&](const QStringList& lines, UiMailbox::Delivery) {
        shown_at.push_back(Clock::now());
        received << lines;
    });

    // A line every 50 ms for 1.6 s, as a scan at the shortest interval and its upload make.
    QStringList posted;
    for (int i = 0; i < 32; ++i) posted << QStringLiteral("行%1").arg(i);
    std::thread poster([&] {
        for (const QString& line : posted) {
            mailbox.post_line(line);
            std::this_thread::sleep_for(50ms);
        }
    });
    const bool all_arrived = wait_until([&] { return received.size() == posted.size(); }, 10s);
    poster.join();
    ASSERT_TRUE(all_arrived);
    EXPECT_EQ(received, posted);
    ASSERT_GE(shown_at.size(), 3u);
    // One batch a second at most; the clock is read a little after each batch's own check,
    // hence the slack.
    for (std::size_t i = 1; i < shown_at.size(); ++i) {
        EXPECT_GE(shown_at[i] - shown_at[i - 1], 980ms) << i;
    }

    // After a quiet spell a line waits for nothing but the target's next turn.
    QTest::qWait(1100);
    std::thread([&] { mailbox.post_line(QStringLiteral("安静之后")); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received.back(), QStringLiteral("安静之后"));
}

class LogViewTest : public testing::ShownWindowTest {
  protected:
    template <class T>
    T* child(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QStringList messages(const QString& prefix) {
        QStringList found;
        for (const QString& line : child<QPlainTextEdit>("log_text")->toPlainText().split('\n')) {
            const qsizetype start = line.indexOf(QStringLiteral("] "));
            if (start >= 0 && line.mid(start + 2).startsWith(prefix)) found << line.mid(start + 2);
        }
        return found;
    }
};

TEST_F(LogViewTest, HugeFailureRepliesAtTheShortestIntervalLeaveThePauseClickPrompt) {
    HttpTestServer server;
    ServerReply reply;
    reply.body = R"({"code":1,"msg":")" + std::string(200000, 'a') + R"("})";
    server.set_reply(reply);
    child<QSlider>("slider_interval")->setValue(20);
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(window_->is_running());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    // Every scan fails and keeps no baseline, so every scan uploads again.
    QTest::qWait(30000);
    ASSERT_GE(server.requests().size(), 3u);

    // A real click through the desktop queues behind whatever the window still has to do.
    auto* btn_run = child<QPushButton>("btn_run");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testing::click(btn_run->mapToGlobal(btn_run->rect().center())));
    ASSERT_TRUE(wait_until([&] { return btn_run->text() == QStringLiteral("启动监控"); }, 60s));
    EXPECT_LT(clock.elapsed(), 1000) << "the pause click took effect only after this long";
    EXPECT_FALSE(window_->is_running());

    // A scan in flight at the pause still uploads and logs; then the view holds one change
    // line and one failure line for every request the server received.
    const QString change = QStringLiteral("画面变化超过阈值");
    ASSERT_TRUE(wait_until(
        [&] {
            const auto failures = static_cast<std::size_t>(messages(FAILURE_PREFIX).size());
            return failures == static_cast<std::size_t>(messages(change).size()) &&
                   failures == server.requests().size();
        },
        20s));
    const QStringList failures = messages(FAILURE_PREFIX);
    const QString cut =
        QStringLiteral("{'code': 1, 'msg': '") + QString(300 - 20, QLatin1Char('a')) + ELLIPSIS;
    for (const QString& failure : failures) {
        EXPECT_TRUE(failure == FAILURE_PREFIX + cut) << failure.left(400).toStdString();
    }
}

// The regions the widget is asked to paint.
TEST_F(LogViewTest, ABatchOfLinesRepaintsOnlyTheNewLinesOfAFullView) {
    auto* log_text = child<QPlainTextEdit>("log_text");
    const auto log_from_monitor = [&](const QString& tag, int count) {
        std::thread([&] {
            for (int i = 0; i < count; ++i) state_->log(tag.arg(i).toStdString());
        }).join();
        const QString last = tag.arg(count - 1);
        return wait_until([&] { return log_text->toPlainText().endsWith(last); }, 5s);
    };
    ASSERT_TRUE(log_from_monitor(QStringLiteral("填满视图的行%1"), 40));
    QTest::qWait(100);

    PaintRecorder recorder(log_text->viewport());
    // The scroll bar covers what lies beneath it, so the frame around the log stays as it is.
    PaintRecorder frame(log_text->parentWidget());
    ASSERT_TRUE(log_from_monitor(QStringLiteral("新的行%1"), 2));
    ASSERT_TRUE(wait_until([&] { return !recorder.painted.isEmpty(); }, 5s));
    QTest::qWait(100);
    const int line_height = log_text->fontMetrics().lineSpacing();
    const QRect view = log_text->viewport()->rect();
    ASSERT_GT(view.height(), 8 * line_height) << "the view must show more lines than a batch";
    // The new lines, the line above them and the margins; the rest is scrolled.
    for (const QRect& rect : recorder.painted) {
        EXPECT_LE(rect.height(), view.height() / 2)
            << "painted " << rect.height() << " of " << view.height() << " pixels";
    }
    EXPECT_EQ(log_text->verticalScrollBar()->value(), log_text->verticalScrollBar()->maximum());
    EXPECT_TRUE(frame.painted.isEmpty());
}

}  // namespace
}  // namespace quillmere
