// The real program minimised to the notification area and quit from its icon, driven through
// the X server from outside: Linux only (the Windows lane drives quillmere.exe through wine's
// notification area in tests/e2e/e2e_wine.py).
#include <chrono>

#include <gtest/gtest.h>
#include <QProcess>
#include <QScopeGuard>
#include <QString>
#include <QSystemTrayIcon>

#include "tests/shell/desktop_input.h"
#include "tests/shell/widget_test_support.h"
#include "tests/shell/x11_tools.h"
#include "tests/support/http_test_server.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::notification_icons;
using testing::ServerReply;
using testing::wait_until;
using testing::xdotool;
using testing::xdotool_click;

// The real program: started, set to monitor a server that never answers, minimised and
// quit from the icon's menu, all through the X server as a user would.
TEST(ProgramTray, QuitFromTheMenuEndsTheProgramWhileAnUploadIsInFlight) {
    ASSERT_TRUE(wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
    HttpTestServer server;
    ServerReply reply;
    reply.never_answer = true;
    server.set_reply(reply);
    QProcess quillmere;
    quillmere.start(QStringLiteral(QUILLMERE_BINARY_DIR "/app/quillmere"), {});
    ASSERT_TRUE(quillmere.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        if (quillmere.state() != QProcess::NotRunning) {
            quillmere.kill();
            quillmere.waitForFinished(5000);
        }
    });

    QString window;
    ASSERT_TRUE(wait_until(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name",
                                                     QStringLiteral("^Quillmere上传工具-")});
            search.waitForFinished(5000);
            window = QString::fromUtf8(search.readAllStandardOutput()).section('\n', 0, 0);
            return !window.isEmpty();
        },
        10s));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
    // The keyboard focus starts on the first slider: three tabs reach the address entry, two
    // more the run button, three more the minimise button.
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "Tab"}));
    ASSERT_TRUE(xdotool({"type", QString::fromStdString(server.url())}));
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "space"}));
    ASSERT_TRUE(server.wait_for_requests(1, 20s));
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "Tab", "space"}));
    ASSERT_TRUE(wait_until([] { return notification_icons().size() == 1; }, 10s));

    // The program's windows on the screen: its icon, and its menu once that opens.
    const QString pid = QString::number(quillmere.processId());
    const auto shown_windows = [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", pid});
        search.waitForFinished(5000);
        return QString::fromUtf8(search.readAllStandardOutput())
            .split('\n', Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype before_menu = shown_windows();
    ASSERT_TRUE(xdotool_click(notification_icons().front().center(), 3));
    // The menu takes the keyboard once it is shown: the second entry is 退出程序.
    ASSERT_TRUE(wait_until([&] { return shown_windows() > before_menu; }, 10s));
    ASSERT_TRUE(xdotool({"key", "--delay", "100", "Down", "Down", "Return"}));

    // The upload is still held by the server; the program must not wait for it.
    EXPECT_TRUE(quillmere.waitForFinished(10000));
    EXPECT_EQ(quillmere.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillmere.exitCode(), 0);
    EXPECT_EQ(server.requests().size(), 1u);
    const QString errors = QString::fromUtf8(quillmere.readAllStandardError());
    for (const char* report : {"Sanitizer", "runtime error", "terminate"})
        EXPECT_FALSE(errors.contains(QLatin1String(report))) << errors.toStdString();
    EXPECT_TRUE(wait_until([] { return notification_icons().empty(); }));
}

}  // namespace
}  // namespace quillmere
