// The hand-over of log lines and preview pictures from other threads to the window's.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QTest>

#include "shell/ui_mailbox.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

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

    // After a quiet spell longer than the second between batches, a line waits for nothing
    // but the target's next turn.
    QTest::qWait(1100);
    std::thread([&] { mailbox.post_line(QStringLiteral("安静之后")); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received.back(), QStringLiteral("安静之后"));
}

}  // namespace
}  // namespace quillmere
