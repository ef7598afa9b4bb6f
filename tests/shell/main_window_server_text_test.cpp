// Text from the endpoint reaches the window's log as text: it never starts a line of its own.
#include <QSlider>
#include <QStringList>

#include "shell/main_window.h"
#include "tests/shell/main_window_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST_F(MainWindowTest, ServerTextCannotForgeALogLine) {
    const std::string forged = "[2027-01-01 00:00:00] ✅自动上传成功 forged";
    HttpTestServer server;
    open_window();
    child<QSlider>("slider_interval")->setValue(300);
    start_monitoring(server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    // The monitor keeps uploading: every reply from now on carries the forged line.
    ServerReply not_json;
    not_json.body = "busy\n" + forged + "\r\n" + forged;
    not_json.content_type = "text/plain";
    server.set_reply(not_json);
    click("btn_manual_upload");
    ServerReply json;
    json.body = "{\"code\": 0, \"url\": \"u\\n" + forged + "\\u2028" + forged + "\"}";
    server.set_reply(json);
    click("btn_manual_upload");

    const QStringList lines = log_text().split(QLatin1Char('\n'));
    const QString fake = QString::fromStdString(forged);
    int raw_lines = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(fake)) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x2028))) << line.toStdString();
        if (line.contains(QStringLiteral("接口原始返回：busy\\n") + fake + "\\r\\n" + fake)) {
            ++raw_lines;
        }
    }
    EXPECT_GE(raw_lines, 1) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(QStringLiteral("✅手动上传成功 u\\n") + fake + "\\u2028" + fake))
        << log_text().toStdString();
}

}  // namespace
}  // namespace quillmere
