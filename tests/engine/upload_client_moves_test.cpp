// Redirects met by an upload, at real servers on 127.0.0.1: which are followed with the same
// POST, which end the attempt, and what the log says.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/upload_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::LogRecorder;
using testing::ServerReply;
using testing::Transport;

const std::string MOVED_PREFIX = "上传地址已迁移，应答的地址是：";

ServerReply redirect(int status, std::string location) {
    ServerReply reply;
    reply.status = status;
    reply.body = "<html>moved</html>";
    reply.content_type = "text/html";
    reply.headers.emplace("Location", std::move(location));
    return reply;
}

Picture card() {
    Picture picture(64, 48);
    picture.fill({0, 0, 32, 48}, {200, 40, 40});
    return picture;
}

class UploadMovesTest : public ::testing::Test {
  protected:
    UploadReply upload(const std::string& address) {
        state_.url_var.set(address);
        return client_.upload_webp(card());
    }
    std::vector<std::string> moved_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log_->messages()) {
            if (line.rfind(MOVED_PREFIX, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    std::filesystem::path trust(const HttpTestServer& server) {
        const std::filesystem::path ca_file = dir_.path() / "server.pem";
        std::ofstream(ca_file) << server.certificate_pem();
        return ca_file;
    }

    AppState state_;
    std::shared_ptr<LogRecorder> log_ = LogRecorder::attach(state_);
    testing::TempDir dir_{"quillmere_moves"};
    UploadClient client_{state_, UploadOptions{10s, dir_.path(), {}}};
};

const int MOVE_CODES[] = {301, 302, 303, 307, 308};

TEST_F(UploadMovesTest, MovesOnTheSameServerAreFollowedWithTheSamePost) {
    HttpTestServer server(Transport::http, 1s);
    for (const int code : MOVE_CODES) {
        SCOPED_TRACE(code);
        const std::string from = "/from" + std::to_string(code);
        const std::string to = "/to" + std::to_string(code);
        server.set_reply(from, redirect(code, to + "?to=here"));
        const std::size_t seen = server.requests().size();
        const UploadReply reply = upload(server.url(from));

        EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 2);
        const auto& first = requests[seen];
        const auto& second = requests[seen + 1];
        EXPECT_EQ(second.method, "POST");
        EXPECT_EQ(second.path, to);
        ASSERT_EQ(second.parts.size(), 1u);
        ASSERT_EQ(first.parts.size(), 1u);
        EXPECT_EQ(second.parts[0].filename, "screen.webp");
        EXPECT_EQ(second.parts[0].content, first.parts[0].content);
        EXPECT_EQ(moved_lines().back(), MOVED_PREFIX + server.url(to + "?to=here"));
    }
}

TEST_F(UploadMovesTest, TheAnsweringAddressIsLoggedOnceForEachMove) {
    HttpTestServer server(Transport::http, 1s);
    server.set_reply("/upload", redirect(301, "/v2/upload"));
    server.set_reply("/old", redirect(308, "/v2/upload"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(is_upload_success(upload(server.url("/upload"))));
    ASSERT_TRUE(is_upload_success(upload(server.url("/v2/upload"))));
    ASSERT_TRUE(is_upload_success(upload(server.url("/old"))));
    const std::vector<std::string> expected = {MOVED_PREFIX + server.url("/v2/upload"),
                                               MOVED_PREFIX + server.url("/v2/upload")};
    EXPECT_EQ(moved_lines(), expected) << "once for /upload, once for /old";
}

TEST_F(UploadMovesTest, MovesToAnotherServerEndTheAttemptNamingTheNewAddress) {
    HttpTestServer server(Transport::http, 1s);
    HttpTestServer elsewhere(Transport::http, 1s);
    struct Case {
        const char* name;
        std::string location;
        std::string shown;  // as the message names it
    };
    const std::string port = std::to_string(server.port());
    const Case cases[] = {
        {"another port", elsewhere.url("/upload"), elsewhere.url("/upload")},
        {"another host", "http://localhost:" + port + "/upload",
         "http://localhost:" + port + "/upload"},
        {"credentials taken out of the name", "http://user:secret@localhost:" + port + "/u",
         "http://localhost:" + port + "/u"},
    };
    for (const Case& c : cases) {
        for (const int code : MOVE_CODES) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            const std::size_t seen = server.requests().size();
            server.set_reply("/upload", redirect(code, c.location));
            const UploadReply reply = upload(server.url("/upload"));
            EXPECT_EQ(reply["code"], 999);
            EXPECT_EQ(reply["msg"], "网络异常:上传地址已迁移到" + c.shown + "（" +
                                        std::to_string(code) +
                                        "），新地址在另一主机或端口，为免截图发往别处，未跟随");
            EXPECT_EQ(server.requests().size(), seen + 1) << "the move was not followed";
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(moved_lines().empty());
}

#ifdef QUILLMERE_TEST_TLS
TEST_F(UploadMovesTest, HttpsIsNeverLeftForHttpButHttpMovesUpToHttps) {
    HttpTestServer plain(Transport::http, 1s);
    HttpTestServer secure(Transport::https_self_signed, 1s);
    const UploadClient client(state_, UploadOptions{10s, dir_.path(), trust(secure)});
    state_.url_var.set(secure.url("/upload"));
    for (const int code : MOVE_CODES) {
        SCOPED_TRACE(code);
        secure.set_reply("/upload", redirect(code, plain.url("/upload")));
        const UploadReply reply = client.upload_webp(card());
        EXPECT_EQ(reply["code"], 999);
        EXPECT_EQ(reply["msg"], "网络异常:上传地址已迁移到" + plain.url("/upload") + "（" +
                                    std::to_string(code) +
                                    "），新地址不加密（https降为http），为免截图明文发送，未跟随");
    }
    EXPECT_TRUE(plain.requests().empty());

    // The same host name, another port: the way up is followed.
    state_.url_var.set(plain.url("/upload"));
    plain.set_reply("/upload", redirect(301, secure.url("/secure")));
    const UploadReply reply = client.upload_webp(card());
    EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
    const auto requests = secure.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().path, "/secure");
    EXPECT_EQ(requests.back().parts.size(), 1u);
    EXPECT_EQ(moved_lines().back(), MOVED_PREFIX + secure.url("/secure"));
}
#endif

}  // namespace
}  // namespace quillmere
