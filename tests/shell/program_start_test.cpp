#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/display_check.h"
#include "tests/shell/widget_test_support.h"
#include "tests/shell/x11_tools.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;
using testing::xdotool;

QString program() {
    return QStringLiteral(QUILLMERE_BINARY_DIR "/app/quillmere");
}

// What a command-line tool prints, trimmed.
QString output_of(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(NoDisplayTest, SaysWhyInOneLineAndExitsWithOne) {
    QTemporaryDir runtime_dir;
    ASSERT_TRUE(runtime_dir.isValid());
    struct Case {
        const char* name;
        QString display;  // empty: unset
        QString wayland;  // empty: unset
    };
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X4099")));
    for (const Case& c :
         {Case{"neither variable", {}, {}},
          Case{"an X display nobody serves", QStringLiteral(":4099"), {}},
          Case{"a Wayland socket nobody listens on", {}, QStringLiteral("wl-none")}}) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir.path());
        if (!c.display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), c.display);
        if (!c.wayland.isEmpty()) environment.insert(QStringLiteral("WAYLAND_DISPLAY"), c.wayland);
        QProcess quillmere;
        quillmere.setProcessEnvironment(environment);
        quillmere.start(program(), {});
        ASSERT_TRUE(quillmere.waitForFinished(20000));
        EXPECT_EQ(quillmere.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(quillmere.exitCode(), 1);
        const QString errors = QString::fromUtf8(quillmere.readAllStandardError());
        // The one line, and nothing from the toolkit, which never started.
        EXPECT_EQ(errors, QString::fromUtf8(NO_DISPLAY_MESSAGE) + QLatin1Char('\n'));
        EXPECT_TRUE(errors.contains(QStringLiteral("找不到可用的图形显示")));
        EXPECT_TRUE(errors.contains(QStringLiteral("no graphical display could be reached")));
        EXPECT_TRUE(quillmere.readAllStandardOutput().isEmpty());
    }
}

// Two real copies of the program on this desktop.
class SecondStartTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (QProcess* process : {&first_, &second_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        delete cover_;
    }

    // The ids of the program's main windows that are on screen.
    static QStringList shown_windows() {
        return output_of(QStringLiteral("xdotool"),
                         {"search", "--onlyvisible", "--name", "^Quillmere上传工具-"})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QString active_window() {
        return output_of(QStringLiteral("xdotool"), {"getactivewindow"});
    }

    // The window's state as the window manager keeps it: Normal, Iconic or Withdrawn.
    static QString state_of(const QString& window) {
        const QString text = output_of(QStringLiteral("xprop"), {"-id", window, "WM_STATE"});
        for (const char* state : {"Normal", "Iconic", "Withdrawn"})
            if (text.contains(QLatin1String("window state: ") + QLatin1String(state)))
                return QLatin1String(state);
        return QStringLiteral("Withdrawn");
    }

    QString start_first() {
        first_.start(program(), {});
        EXPECT_TRUE(first_.waitForStarted(5000));
        QString window;
        wait_until(
            [&] {
                const QStringList shown = shown_windows();
                if (!shown.isEmpty()) window = shown.front();
                return !window.isEmpty();
            },
            20s);
        return window;
    }

    QProcess first_;
    QProcess second_;
    QWidget* cover_ = nullptr;
};

TEST_F(SecondStartTest, BringsTheRunningWindowToTheFrontAndEnds) {
    struct Case {
        const char* name;
        // Puts the first copy's window out of sight; window is its X id.
        std::function<void(const QString& window)> hide;
        QString state_before;
    };
    const std::vector<Case> cases = {
        {"behind another window",
         [&](const QString& window) {
             cover_ = new QWidget;
             cover_->setWindowTitle(QStringLiteral("cover"));
             cover_->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
             cover_->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(cover_));
             cover_->activateWindow();
             ASSERT_TRUE(wait_until([&] { return cover_->isActiveWindow(); }));
             ASSERT_NE(active_window(), window);
         },
         QStringLiteral("Normal")},
        {"minimised",
         [&](const QString& window) {
             xdotool({"windowminimize", "--sync", window});
         },
         QStringLiteral("Iconic")},
        {"in the notification area",
         [&](const QString& window) {
             // The focus starts on the first slider; eight tabs reach 最小化托盘.
             ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
             ASSERT_TRUE(
                 xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
             ASSERT_TRUE(wait_until([] { return shown_windows().isEmpty(); }));
         },
         QStringLiteral("Withdrawn")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts where the last copy was killed: its socket is left behind.
        const QString window = start_first();
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
        c.hide(window);
        ASSERT_EQ(state_of(window), c.state_before);

        second_.start(program(), {});
        ASSERT_TRUE(second_.waitForFinished(20000));
        EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second_.exitCode(), 0) << second_.readAllStandardError().toStdString();

        EXPECT_TRUE(wait_until([&] { return active_window() == window; }, 10s))
            << "active: " << active_window().toStdString();
        EXPECT_EQ(state_of(window), QStringLiteral("Normal"));
        EXPECT_EQ(shown_windows(), QStringList{window}) << "no second window";
        EXPECT_EQ(first_.state(), QProcess::Running);

        delete cover_;
        cover_ = nullptr;
        first_.kill();
        first_.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace quillmere
