// The real program, driven through the X server from outside as a user would: Linux only (the
// Windows lane drives quillmere.exe the same way in tests/e2e/e2e_wine.py).
#include <chrono>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/shell/widget_test_support.h"
#include "tests/shell/x11_tools.h"
#include "tests/support/http_test_server.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::ServerReply;
using testing::wait_until;

class ProgramTest : public ::testing::Test {
  protected:
    static QString program() { return QStringLiteral(QUILLMERE_BINARY_DIR "/app/quillmere"); }

    // The id of the first window whose title matches, polled for a few seconds.
    static QString find_window(const QString& title_pattern) {
        QString id;
        wait_until(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), title_pattern});
                search.waitForFinished(5000);
                id = QString::fromUtf8(search.readAllStandardOutput())
                         .section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            10s);
        return id;
    }

    static bool xdotool(const QStringList& arguments) { return testing::xdotool(arguments); }

    // Asks the window to close as the window manager does for Alt+F4, and answers 否 in the
    // box that opens.
    static void close_and_answer_no(const QString& window, QProcess& process) {
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
        const QString box = find_window(QStringLiteral("^确认$"));
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(process.state(), QProcess::Running) << "the close request only asks";
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", box}));
        ASSERT_TRUE(xdotool({"key", "n"}));
    }
};

TEST_F(ProgramTest, NoInTheCloseBoxEndsTheProgram) {
    QProcess quillmere;
    quillmere.start(program(), {});
    ASSERT_TRUE(quillmere.waitForStarted(5000));
    const QString window = find_window(QStringLiteral("^Quillmere上传工具-"));
    ASSERT_FALSE(window.isEmpty());
    close_and_answer_no(window, quillmere);
    EXPECT_TRUE(quillmere.waitForFinished(10000));
    EXPECT_EQ(quillmere.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillmere.exitCode(), 0) << quillmere.readAllStandardError().toStdString();
}

TEST_F(ProgramTest, QuittingDuringAnUploadEndsTheProgramAtOnceAndCleanly) {
    HttpTestServer server;
    ServerReply reply;
    reply.never_answer = true;
    server.set_reply(reply);
    QProcess quillmere;
    quillmere.start(program(), {});
    ASSERT_TRUE(quillmere.waitForStarted(5000));
    const QString window = find_window(QStringLiteral("^Quillmere上传工具-"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
    // The keyboard focus starts on the first slider: three tabs reach the address entry, two
    // more the run button.
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "Tab"}));
    ASSERT_TRUE(xdotool({"type", QString::fromStdString(server.url())}));
    ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "space"}));
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    close_and_answer_no(window, quillmere);
    // The upload is still held by the server: the program must not wait for it, and must not
    // crash or report anything on its way out.
    EXPECT_TRUE(quillmere.waitForFinished(10000));
    EXPECT_EQ(quillmere.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillmere.exitCode(), 0);
    const QString errors = QString::fromUtf8(quillmere.readAllStandardError());
    for (const char* report : {"Sanitizer", "runtime error", "terminate"}) {
        EXPECT_FALSE(errors.contains(QLatin1String(report))) << errors.toStdString();
    }
}

TEST_F(ProgramTest, WithoutADesktopBackendItSaysWhyAndExitsWithFailure) {
    // Qt still reaches the X server through -display, but the program finds no DISPLAY for
    // its own desktop backend.
    QProcess quillmere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    quillmere.setProcessEnvironment(environment);
    quillmere.start(program(), {QStringLiteral("-display"), display});
    ASSERT_TRUE(quillmere.waitForStarted(5000));
    const QString box = find_window(QStringLiteral("^Quillmere上传工具$"));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(quillmere.state(), QProcess::Running);
    // On a loaded machine the key may reach the box before it has the focus; press again.
    for (int attempt = 0; attempt < 5 && quillmere.state() == QProcess::Running; ++attempt) {
        xdotool({"windowactivate", "--sync", box});
        xdotool({"key", "Return"});
        quillmere.waitForFinished(2000);
    }
    ASSERT_EQ(quillmere.state(), QProcess::NotRunning);
    EXPECT_EQ(quillmere.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(quillmere.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(quillmere.readAllStandardError()).contains(QStringLiteral("DISPLAY")));
}

// A bare system starts programs in the C locale, and tools find windows by the WM_NAME that
// Xlib writes in the locale's character type: the title must read right there as well.
TEST_F(ProgramTest, InANonUtf8LocaleTheTitleStillReadsRight) {
    struct Case {
        const char* name;
        const char* lc_all;  // nullptr: unset
    };
    for (const Case& locale : {Case{"no locale variables", nullptr}, Case{"LC_ALL=C", "C"}}) {
        SCOPED_TRACE(locale.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
            environment.remove(QLatin1String(name));
        if (locale.lc_all != nullptr)
            environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale.lc_all));
        QProcess quillmere;
        quillmere.setProcessEnvironment(environment);
        quillmere.start(program(), {});
        ASSERT_TRUE(quillmere.waitForStarted(5000));
        // Found through WM_NAME, which xdotool decodes from the type Xlib gave it.
        const QString window = find_window(QStringLiteral("^Quillmere上传工具-"));
        ASSERT_FALSE(window.isEmpty()) << "no window whose WM_NAME reads as the title";

        QProcess xprop;
        QProcessEnvironment utf8 = QProcessEnvironment::systemEnvironment();
        utf8.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xprop.setProcessEnvironment(utf8);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_NAME"),
                     QStringLiteral("WM_NAME")});
        ASSERT_TRUE(xprop.waitForFinished(5000));
        const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
        EXPECT_TRUE(
            properties.contains(QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Quillmere上传工具-")))
            << properties.toStdString();
        EXPECT_FALSE(properties.contains(QStringLiteral("WM_NAME(STRING)")))
            << "UTF-8 bytes labelled as Latin-1: " << properties.toStdString();

        quillmere.kill();
        quillmere.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace quillmere
