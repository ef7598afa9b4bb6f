// What bounds an upload's waits, at a real server on 127.0.0.1: a wait without progress ends it
// at the stall limit, the whole exchange ends at its own, longer limit.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/upload_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::ServerReply;

TEST(UploadTimeouts, EachLimitEndsTheExchangeAndSaysWhereItStood) {
    testing::TempDir dir("quillmere_timeouts");
    struct Case {
        const char* name;
        ServerReply reply;
        std::chrono::milliseconds stall;
        std::chrono::milliseconds exchange;
        std::string message;  // the whole message, or its start for a "…"
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds at_most;
    };
    ServerReply silent;
    silent.never_answer = true;
    ServerReply late;
    late.delay = 1200ms;
    const Case cases[] = {
        {"silent after the whole body", silent, 1s, 30s, "网络异常:已发送全部", 900ms, 3s},
        {"a late answer within the stall limit", late, 3s, 30s, "", 1100ms, 3s},
        {"the whole exchange", late, 10s, 500ms, "网络异常:整个上传超过0.5秒，已放弃（已发送",
         400ms, 1100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server;
        server.set_reply(c.reply);
        AppState state;
        state.url_var.set(server.url());
        UploadOptions options{c.stall, dir.path(), {}};
        options.exchange_timeout = c.exchange;
        const UploadClient client(state, options);
        Picture picture(64, 48);
        const auto start = std::chrono::steady_clock::now();
        const UploadReply reply = client.upload_webp(picture);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
        if (c.message.empty()) {
            EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
            continue;
        }
        EXPECT_EQ(reply["code"], 999);
        const std::string msg = reply.value("msg", "");
        EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
    }
}

}  // namespace
}  // namespace quillmere
