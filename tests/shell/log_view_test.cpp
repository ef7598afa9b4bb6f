// The run log view: what it keeps, selecting and copying as a user does, what assistive
// technology reads, and the view inside the main window under an endpoint that answers every
// upload with a huge failure reply.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>

#include "shell/log_view.h"
#include "shell/main_window.h"
#include "tests/shell/desktop_input.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::drag;
using testing::HttpTestServer;
using testing::PaintRecorder;
using testing::pointer_down;
using testing::pointer_move;
using testing::pointer_up;
using testing::ServerReply;
using testing::wait_until;

const QString FAILURE_PREFIX =
    QStringLiteral("⚠️自动上传失败，不更新基准哈希：");
const QString ELLIPSIS = QStringLiteral("…");

// A log view alone in its labelled frame, shown, a few lines high.
class LogViewAlone : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_.setTitle(QStringLiteral("运行日志"));
        auto* layout = new QVBoxLayout(&frame_);
        view_ = new LogView;
        layout->addWidget(view_);
        frame_.resize(520, 220);
        frame_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
    }
    void TearDown() override { pointer_up(); }

    // Where a user points at the left edge of a character, on screen.
    QPoint on_screen(LogPosition at) const {
        const QRect cell = view_->character_rect(at);
        EXPECT_FALSE(cell.isEmpty()) << at.line << ":" << at.column << " is out of sight";
        return view_->viewport()->mapToGlobal(QPoint(cell.left() + 1, cell.center().y()));
    }

    QGroupBox frame_;
    LogView* view_ = nullptr;
};

const QStringList FIVE_LINES = {
    QStringLiteral("[2027-01-01 09:00:00] =====监控启动====="),
    QStringLiteral("[2027-01-01 09:00:02] 画面变化超过阈值8，执行自动上传"),
    QStringLiteral("[2027-01-01 09:00:02] ✅自动上传成功 https://example.test/s/1.webp"),
    QStringLiteral("[2027-01-01 09:00:04] 画面变化小于阈值8，跳过自动上传"),
    QStringLiteral("[2027-01-01 09:00:06] =====监控暂停====="),
};

TEST_F(LogViewAlone, KeepsEachLineAsPlainTextAndMapsEveryOffset) {
    struct Case {
        const char* what;
        QStringList lines;
        qsizetype rows;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"one empty line", {QString()}, 1},
        {"log lines", FIVE_LINES, 5},
        {"characters of four bytes", {QStringLiteral("😀x😀"), QStringLiteral("⚠️甲")}, 2},
        {"line feeds make rows", {QStringLiteral("上\n下\n"), QStringLiteral("后")}, 4},
        {"markup stays as typed", {QStringLiteral("<b>粗</b>&amp;<br/><!-- x -->")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogView view;
        view.append_lines(c.lines);
        const QString expected = c.lines.join(QLatin1Char('\n'));
        EXPECT_EQ(view.line_count(), c.rows);
        EXPECT_EQ(view.plain_text(), expected);
        EXPECT_EQ(view.character_count(), expected.size());
        for (qsizetype offset = 0; offset <= expected.size(); ++offset) {
            const LogPosition at = view.position_at_offset(offset);
            ASSERT_EQ(view.offset_of(at), offset);
            ASSERT_EQ(view.text_between({}, at), expected.left(offset));
        }
        EXPECT_EQ(view.offset_of(view.position_at_offset(expected.size() + 5)), expected.size());
    }
}

TEST_F(LogViewAlone, ADragThroughTheDesktopSelectsAcrossLinesEitherWayAndCopies) {
    view_->append_lines(FIVE_LINES);
    const LogPosition from{1, 22};
    const LogPosition to{3, 30};
    const QString expected =
        FIVE_LINES[1].mid(22) + '\n' + FIVE_LINES[2] + '\n' + FIVE_LINES[3].left(30);
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "bottom up" : "top down");
        QApplication::clipboard()->clear();
        const QPoint start = on_screen(backwards ? to : from);
        const QPoint end = on_screen(backwards ? from : to);
        ASSERT_TRUE(drag(start, end));
        ASSERT_TRUE(wait_until([&] { return view_->selected_text() == expected; }))
            << view_->selected_text().toStdString();
        if (QApplication::clipboard()->supportsSelection()) {
            EXPECT_TRUE(wait_until([&] {
                return QApplication::clipboard()->text(QClipboard::Selection) == expected;
            }));
        }
        QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), expected);
    }
}

TEST_F(LogViewAlone, HoldingADragBelowTheViewScrollsOnAndKeepsSelecting) {
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("[2027-01-01 09:00:00] 第%1行").arg(i);
    view_->append_lines(lines);
    view_->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(pointer_down(on_screen({0, 0})));
    // Just below the text, still inside the window, where every desktop sends the moves.
    const QRect box(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    const QPoint below(box.center().x(), box.bottom() + 5);
    ASSERT_TRUE(QRect(frame_.mapToGlobal(QPoint(0, 0)), frame_.size()).contains(below));
    ASSERT_TRUE(pointer_move(below));
    // The pointer rests; the view goes on scrolling by itself.
    ASSERT_TRUE(wait_until([&] { return view_->verticalScrollBar()->value() >= 40; }, 10s));
    ASSERT_TRUE(pointer_up());
    ASSERT_TRUE(wait_until([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    const LogPosition end = view_->cursor();
    EXPECT_EQ(view_->anchor(), LogPosition{});
    EXPECT_GE(end.line, 40);
    EXPECT_EQ(view_->selected_text(), view_->text_between({}, end));
    EXPECT_TRUE(view_->selected_text().startsWith(lines[0] + '\n' + lines[1] + '\n'));
}

TEST_F(LogViewAlone, KeysAndTheContextMenuSelectAllAndCopy) {
    view_->append_lines(FIVE_LINES);
    const QString all = FIVE_LINES.join('\n');
    QApplication::clipboard()->clear();
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << "nothing selected, nothing copied";
    QTest::keyClick(view_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), all);

    view_->select({2, 3}, {2, 3});
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(view_->create_context_menu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("复制"));
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("全选"));
    actions[1]->trigger();
    EXPECT_EQ(view_->selected_text(), all);
    menu.reset(view_->create_context_menu());
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), all);
}

TEST_F(LogViewAlone, ADoubleClickSelectsTheWordUnderThePointer) {
    view_->append_lines({QStringLiteral("alpha beta gamma")});
    const QPoint inside_beta = view_->character_rect({0, 7}).center();
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, inside_beta);
    EXPECT_EQ(view_->selected_text(), QStringLiteral("beta"));
}

TEST_F(LogViewAlone, NewLinesBringTheViewBackToTheNewest) {
    QStringList lines;
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("行%1").arg(i);
    view_->append_lines(lines);
    QScrollBar* bar = view_->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    view_->append_lines({QStringLiteral("最新")});
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum() + bar->pageStep(), view_->line_count());
    const QRect box = view_->viewport()->rect();
    const LogPosition bottom = view_->position_at(QPoint(10, box.bottom() - 2));
    EXPECT_EQ(view_->line(bottom.line), QStringLiteral("最新"));
}

TEST_F(LogViewAlone, AssistiveTechnologyReadsTheTextAndTheSelection) {
    view_->append_lines(FIVE_LINES);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("运行日志"));
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all = FIVE_LINES.join('\n');
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, -1), all);
    EXPECT_EQ(text->text(5, 60), all.mid(5, 55));
    EXPECT_EQ(text->selectionCount(), 0);

    const int start = static_cast<int>(all.indexOf(QStringLiteral("https")));
    text->setSelection(0, start, start + 5);
    EXPECT_EQ(view_->selected_text(), QStringLiteral("https"));
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    EXPECT_EQ(from, start);
    EXPECT_EQ(to, start + 5);

    const QRect cell = text->characterRect(start);
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(cell.topLeft() + QPoint(1, cell.height() / 2)), start);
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
        for (const QString& line : child<LogView>("log_text")->plain_text().split('\n')) {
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
    // Every scan fails and keeps no baseline, so every scan uploads again, and each answer
    // leaves the window a long line to show.
    ASSERT_TRUE(wait_until([&] { return server.requests().size() >= 10; }, 60s));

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
    auto* log_text = child<LogView>("log_text");
    const auto log_from_monitor = [&](const QString& tag, int count) {
        std::thread([&] {
            for (int i = 0; i < count; ++i) state_->log(tag.arg(i).toStdString());
        }).join();
        const QString last = tag.arg(count - 1);
        return wait_until([&] { return log_text->plain_text().endsWith(last); }, 5s);
    };
    ASSERT_TRUE(log_from_monitor(QStringLiteral("填满视图的行%1"), 40));
    // Their paints, still posted, are done before the recording starts.
    QCoreApplication::sendPostedEvents();

    PaintRecorder recorder(log_text->viewport());
    // The scroll bar covers what lies beneath it, so the frame around the log stays as it is.
    PaintRecorder frame(log_text->parentWidget());
    ASSERT_TRUE(log_from_monitor(QStringLiteral("新的行%1"), 2));
    ASSERT_TRUE(wait_until([&] { return !recorder.painted.isEmpty(); }, 5s));
    // Any further paint of the batch follows at the next turns of the event loop.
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
