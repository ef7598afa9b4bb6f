#include "engine/upload_client.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/resample.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/webp_decoding.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::decode_webp;
using testing::HttpTestServer;
using testing::LogRecorder;
using testing::near;
using testing::ServerReply;
using testing::Transport;

const std::string RAW_PREFIX = "接口原始返回：";
const std::string SAVED_PREFIX = "保存错误页面：";
const std::string SAVE_FAILED_PREFIX = "保存快照失败：";
const std::string NOT_JSON_PREFIX = "非JSON返回：";
const std::string NETWORK_PREFIX = "网络异常:";

ServerReply answer(int status, std::string body, std::string content_type) {
    ServerReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

ServerReply redirect(int status, std::string location) {
    ServerReply reply = answer(status, "", "text/plain");
    reply.headers.emplace("Location", std::move(location));
    return reply;
}

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// Four flat quadrants: red, blue / green, white. Stretching keeps each colour in its corner;
// padding or cutting would not.
Picture quadrants(int width, int height) {
    Picture picture(width, height);
    const int half_w = width / 2;
    const int half_h = height / 2;
    picture.fill({0, 0, half_w, half_h}, {220, 30, 30});
    picture.fill({half_w, 0, width - half_w, half_h}, {30, 30, 220});
    picture.fill({0, half_h, half_w, height - half_h}, {30, 200, 30});
    picture.fill({half_w, half_h, width - half_w, height - half_h}, {250, 250, 250});
    return picture;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UploadClientTest : public ::testing::Test {
  protected:
    UploadOptions options(std::chrono::milliseconds stall_timeout = 5s) const {
        return {stall_timeout, pages_.path(), {}};
    }

    UploadReply upload(const std::string& address, const Picture& picture,
                       const UploadOptions& upload_options) {
        state_.url_var.set(address);
        return UploadClient(state_, upload_options).upload_webp(picture);
    }
    UploadReply upload(const std::string& address) {
        return upload(address, quadrants(64, 48), options());
    }

    std::vector<std::filesystem::path> error_pages() const {
        std::vector<std::filesystem::path> pages;
        for (const auto& entry : std::filesystem::directory_iterator(pages_.path())) {
            pages.push_back(entry.path());
        }
        return pages;
    }

    AppState state_;
    std::shared_ptr<LogRecorder> log_ = LogRecorder::attach(state_);
    testing::TempDir pages_{"quillmere_upload"};
};

TEST_F(UploadClientTest, JsonRepliesAreReturnedAsParsedWhateverTheStatus) {
    struct Case {
        const char* name;
        ServerReply reply;
        std::string logged;  // after the raw-reply prefix
        std::string rendered;
        bool success;
    };
    const std::string gbk_body = "{\"msg\": \"\xD6\xD0\xCE\xC4\", \"code\": 0}";
    const Case cases[] = {
        {"status 500 with code 0",
         answer(500, R"({"code": 0, "url": "http://127.0.0.1/s/1.webp"})", "application/json"),
         R"({"code": 0, "url": "http://127.0.0.1/s/1.webp"})",
         "{'code': 0, 'url': 'http://127.0.0.1/s/1.webp'}", true},
        {"member order kept",
         answer(200, R"({"z": 1, "a": {"y": 2, "b": 3}, "code": 0.0})", "text/plain"),
         R"({"z": 1, "a": {"y": 2, "b": 3}, "code": 0.0})",
         "{'z': 1, 'a': {'y': 2, 'b': 3}, 'code': 0.0}", true},
        {"failure code", answer(200, R"({"code": 3, "msg": "满了"})", "application/json"),
         R"({"code": 3, "msg": "满了"})", "{'code': 3, 'msg': '满了'}", false},
        {"array", answer(200, "[1, 2]", "application/json"), "[1, 2]", "[1, 2]", false},
        {"number", answer(200, " 42\n", "application/json"), " 42\\n", "42", false},
        {"gbk charset decoded before parsing",
         answer(200, gbk_body, "application/json; charset=GBK"), R"({"msg": "中文", "code": 0})",
         "{'msg': '中文', 'code': 0}", true},
        {"what lenient readers accept",
         answer(200, R"({"code":1e400,"msg":"\ud800","n":NaN,"id":123456789012345678901234567890})",
                "application/json"),
         R"({"code":1e400,"msg":"\ud800","n":NaN,"id":123456789012345678901234567890})",
         "{'code': inf, 'msg': '\uFFFD', 'n': nan, 'id': 123456789012345678901234567890}", false},
    };
    HttpTestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t lines_before = log_->messages().size();
        server.set_reply(c.reply);
        const UploadReply reply = upload(server.url());
        EXPECT_EQ(render_reply(reply), c.rendered);
        EXPECT_EQ(is_upload_success(reply), c.success);
        const auto messages = log_->messages();
        ASSERT_EQ(messages.size(), lines_before + 1);
        EXPECT_EQ(messages.back(), RAW_PREFIX + c.logged);
    }
    EXPECT_TRUE(error_pages().empty());
}

TEST_F(UploadClientTest, OtherRepliesWriteAnErrorPageAndBecome998) {
    struct Case {
        const char* name;
        ServerReply reply;
        std::string text;     // the whole decoded reply
        std::string logged;   // its first 300 characters
        std::string message;  // its first 200 characters
    };
    const std::string html = "<html><body><h1>维护中</h1></body></html>";
    const std::string thousand = repeat("页a", 500);
    const std::string long_page = "<p>" + repeat("错", 400) + "</p>";
    const Case cases[] = {
        {"html with status 200", answer(200, html, "text/html; charset=utf-8"), html, html, html},
        {"empty body", answer(200, "", "text/html"), "", "", ""},
        {"1000 characters", answer(502, thousand, "text/plain"), thousand, repeat("页a", 150),
         repeat("页a", 100)},
        {"long page", answer(404, long_page, "text/html"), long_page, "<p>" + repeat("错", 297),
         "<p>" + repeat("错", 197)},
        {"latin-1 named", answer(200, "caf\xE9 cr\xE8me", "text/plain; charset=ISO-8859-1"),
         "café crème", "café crème", "café crème"},
        {"invalid utf-8, nothing named", answer(200, "ok\xFF\xFE!", "text/plain"),
         "ok\uFFFD\uFFFD!", "ok\uFFFD\uFFFD!", "ok\uFFFD\uFFFD!"},
        {"gbk page", answer(200, "\xB4\xED\xCE\xF3", "text/html; charset=GBK"), "错误", "错误",
         "错误"},
        {"json followed by more", answer(200, R"({"code": 0} trailing)", "application/json"),
         R"({"code": 0} trailing)", R"({"code": 0} trailing)", R"({"code": 0} trailing)"},
    };
    HttpTestServer server;
    const std::regex page_name(R"(api_error_\d{8}_\d{6}\.html)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& page : error_pages()) std::filesystem::remove(page);
        const std::size_t lines_before = log_->messages().size();
        server.set_reply(c.reply);

        const UploadReply reply = upload(server.url());

        UploadReply expected;
        expected["code"] = 998;
        expected["msg"] = NOT_JSON_PREFIX + c.message;
        EXPECT_EQ(reply, expected);
        EXPECT_EQ(render_reply(reply),
                  "{'code': 998, 'msg': '" + NOT_JSON_PREFIX + c.message + "'}");
        const auto messages = log_->messages();
        ASSERT_EQ(messages.size(), lines_before + 2);
        EXPECT_EQ(messages[lines_before], RAW_PREFIX + c.logged);
        const std::string& saved = messages[lines_before + 1];
        ASSERT_EQ(saved.rfind(SAVED_PREFIX, 0), 0u) << saved;
        const std::string name = saved.substr(SAVED_PREFIX.size());
        EXPECT_TRUE(std::regex_match(name, page_name)) << name;
        const auto pages = error_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].filename(), name);
        EXPECT_EQ(read_file(pages[0]), c.text);
    }
}

TEST_F(UploadClientTest, ServerTextInTheLogCannotStartALine) {
    const std::string forged = "\n[2027-01-01 00:00:00] ✅自动上传成功 forged\x1b[2J";
    const std::string shown = "\\n[2027-01-01 00:00:00] ✅自动上传成功 forged\\x1b[2J";
    HttpTestServer server;
    server.set_reply(answer(200, "busy" + forged, "text/plain"));
    const UploadReply not_json = upload(server.url());
    server.set_reply(
        answer(200, R"({"code": 0, "url": "u\r\n[x] y\u001b]0;t\u0007"})", "application/json"));
    const UploadReply success = upload(server.url());

    const auto messages = log_->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], RAW_PREFIX + "busy" + shown);
    EXPECT_EQ(messages.back(), RAW_PREFIX + R"({"code": 0, "url": "u\r\n[x] y\u001b]0;t\u0007"})");
    for (const std::string& line : messages) {
        EXPECT_EQ(line.find_first_of("\r\n\x1b\x07"), std::string::npos) << line;
    }
    // The replies keep the text as it came; the log lines made from them show it escaped.
    EXPECT_EQ(not_json["msg"], NOT_JSON_PREFIX + "busy" + forged);
    EXPECT_EQ(render_reply(not_json),
              "{'code': 998, 'msg': '" + NOT_JSON_PREFIX + "busy" + shown + "'}");
    EXPECT_EQ(reply_url(success), "u\r\n[x] y\x1b]0;t\x07");
    EXPECT_EQ(shorten_for_log(reply_url(success)), "u\\r\\n[x] y\\x1b]0;t\\x07");
}

TEST_F(UploadClientTest, EveryDifferentErrorPageGetsItsOwnFile) {
    HttpTestServer server;
    const std::string bodies[] = {"first page, longer than the others", "second", "third"};
    std::vector<std::string> names;
    for (const std::string& body : bodies) {
        server.set_reply(answer(200, body, "text/html"));
        upload(server.url());
        const std::string saved = log_->messages().back();
        ASSERT_EQ(saved.rfind(SAVED_PREFIX, 0), 0u) << saved;
        names.push_back(saved.substr(SAVED_PREFIX.size()));
    }
    ASSERT_EQ(error_pages().size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(
            std::regex_match(names[i], std::regex(R"(api_error_\d{8}_\d{6}(_\d+)?\.html)")));
        EXPECT_EQ(read_file(pages_.path() / names[i]), bodies[i]);
    }
}

TEST_F(UploadClientTest, TheSameReplyAgainNamesThePageItIsIn) {
    HttpTestServer server;
    const std::string page = "<html>502 Bad Gateway</html>";
    server.set_reply(answer(502, page, "text/html"));
    for (int i = 0; i < 5; ++i) upload(server.url());
    ASSERT_EQ(error_pages().size(), 1u);
    const std::string name = error_pages()[0].filename().string();
    const std::vector<std::string> messages = log_->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), SAVED_PREFIX + name), 5);

    // Another page in between: the first one is then written again, as a new page.
    server.set_reply(answer(502, "other", "text/html"));
    upload(server.url());
    server.set_reply(answer(502, page, "text/html"));
    upload(server.url());
    EXPECT_EQ(error_pages().size(), 3u);
    EXPECT_NE(log_->messages().back(), SAVED_PREFIX + name);
}

TEST_F(UploadClientTest, PagesAwayFromTheProgramAreLoggedWithTheirWholePath) {
    HttpTestServer server;
    server.set_reply(answer(200, "<html>oops</html>", "text/html"));
    const std::filesystem::path folder = pages_.path() / "state" / "pages";
    UploadOptions away = options();
    away.error_page_dir = folder;
    away.log_error_page_path = true;
    upload(server.url(), quadrants(64, 48), away);
    const std::vector<std::string> messages = log_->messages();
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(messages[1].rfind(SAVED_PREFIX, 0), 0u) << messages[1];
    const std::filesystem::path logged = messages[1].substr(SAVED_PREFIX.size());
    EXPECT_EQ(logged.parent_path(), folder);
    EXPECT_EQ(read_file(logged), "<html>oops</html>");
}

TEST_F(UploadClientTest, AnErrorPageThatCannotBeWrittenIsLoggedAndStill998) {
    const std::filesystem::path plain_file = pages_.path() / "plain_file";
    std::ofstream(plain_file) << "x";
    const std::filesystem::path places[] = {plain_file / "below", plain_file};
    HttpTestServer server;
    server.set_reply(answer(200, "<html>oops</html>", "text/html"));
    for (const auto& place : places) {
        SCOPED_TRACE(place.string());
        const std::size_t lines_before = log_->messages().size();
        UploadOptions unwritable = options();
        unwritable.error_page_dir = place;
        const UploadReply reply = upload(server.url(), quadrants(64, 48), unwritable);
        EXPECT_EQ(reply["code"], 998);
        EXPECT_EQ(reply["msg"], NOT_JSON_PREFIX + "<html>oops</html>");
        const auto messages = log_->messages();
        ASSERT_EQ(messages.size(), lines_before + 2);
        EXPECT_EQ(messages[lines_before], RAW_PREFIX + "<html>oops</html>");
        const std::string& failed = messages[lines_before + 1];
        ASSERT_EQ(failed.rfind(SAVE_FAILED_PREFIX, 0), 0u) << failed;
        EXPECT_GT(failed.size(), SAVE_FAILED_PREFIX.size());
    }
    EXPECT_EQ(error_pages().size(), 1u);  // only plain_file
}

TEST_F(UploadClientTest, TheRequestIsOneWebpPartStretchedToTheUploadSize) {
    HttpTestServer server;
    state_.quality_var.set(96.6);
    const Size inputs[] = {{640, 480}, {90, 400}, {1920, 1080}};
    for (const Size input : inputs) {
        SCOPED_TRACE(std::to_string(input.width) + "x" + std::to_string(input.height));
        const std::size_t seen = server.requests().size();
        const Picture picture = quadrants(input.width, input.height);

        const UploadReply reply =
            upload("  " + server.url("/upload?room=7") + " \t", picture, options());

        EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/upload");
        EXPECT_EQ(request.query, (std::multimap<std::string, std::string>{{"room", "7"}}));
        EXPECT_EQ(request.content_type.rfind("multipart/form-data; boundary=", 0), 0u)
            << request.content_type;
        ASSERT_TRUE(request.is_multipart);
        ASSERT_EQ(request.parts.size(), 1u);
        const auto& part = request.parts[0];
        EXPECT_EQ(part.name, "data");
        EXPECT_EQ(part.filename, "screen.webp");
        EXPECT_EQ(part.content_type, "image/webp");

        const auto webp = decode_webp(part.content);
        ASSERT_TRUE(webp.has_value());
        EXPECT_EQ(webp->width, 1270);
        EXPECT_EQ(webp->height, 760);
        EXPECT_TRUE(near(webp->pixel(8, 8), {220, 30, 30}));
        EXPECT_TRUE(near(webp->pixel(1261, 8), {30, 30, 220}));
        EXPECT_TRUE(near(webp->pixel(8, 751), {30, 200, 30}));
        EXPECT_TRUE(near(webp->pixel(1261, 751), {250, 250, 250}));

        // Encoded at the effective quality: 96.6 counts as 96.
        const Picture resized = resize_lanczos(picture, 1270, 760);
        const auto at_96 = encode_webp(resized, 96);
        EXPECT_TRUE(part.content == std::string(at_96.begin(), at_96.end()));
        const auto at_97 = encode_webp(resized, 97);
        EXPECT_FALSE(part.content == std::string(at_97.begin(), at_97.end()));
    }
}

struct FailureCase {
    const char* name;
    std::string must_contain;  // in the description after the prefix; empty for any
    std::size_t requests_seen;
};

void expect_network_failure(const UploadReply& reply, const FailureCase& c) {
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply["code"], 999);
    const std::string msg = reply.value("msg", "");
    ASSERT_EQ(msg.rfind(NETWORK_PREFIX, 0), 0u) << msg;
    EXPECT_GT(msg.size(), NETWORK_PREFIX.size());
    EXPECT_NE(msg.find(c.must_contain), std::string::npos) << msg;
    // A description with an apostrophe is shown in double quotes, as Python does.
    const std::string rendered = render_reply(reply);
    EXPECT_TRUE(rendered.rfind("{'code': 999, 'msg': '" + NETWORK_PREFIX, 0) == 0 ||
                rendered.rfind("{'code': 999, 'msg': \"" + NETWORK_PREFIX, 0) == 0)
        << rendered;
}

TEST_F(UploadClientTest, FailedExchangesBecome999WithNothingLogged) {
    HttpTestServer plain;
    ServerReply silence;
    silence.never_answer = true;
    plain.set_reply(silence);
    HttpTestServer looping;
    looping.set_reply(redirect(302, "/upload"));
    testing::LocalListener ftp;
    HttpTestServer to_ftp;
    const std::string ftp_address = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/";
    to_ftp.set_reply(redirect(307, ftp_address));
    HttpTestServer flood;
    flood.set_reply(answer(200, std::string((32 << 20) + 1, 'x'), "text/plain"));

    struct Exchange {
        FailureCase c;
        std::string address;
        const HttpTestServer* server;
        // Short only where the time-out is the failure; a loaded machine may take a while
        // for a handshake or six requests.
        std::chrono::milliseconds timeout = 10s;
    };
    const Exchange exchanges[] = {
        {{"connection refused", "", 0},
         "http://127.0.0.1:" + std::to_string(testing::unused_local_port()) + "/upload",
         nullptr},
        {{"server never answers", "服务器0.4秒没有回应", 1}, plain.url(), &plain, 400ms},
        {{"redirect loop", "重定向超过5次", 6}, looping.url(), &looping},
        {{"redirect to ftp", "", 1}, to_ftp.url(), &to_ftp},
        {{"reply beyond 32 MiB", "larger than 32 MiB", 1}, flood.url(), &flood, 30s},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.c.name);
        const UploadReply reply = upload(e.address, quadrants(64, 48), options(e.timeout));
        expect_network_failure(reply, e.c);
        if (e.server != nullptr) {
            EXPECT_EQ(e.server->requests().size(), e.c.requests_seen);
        }
    }
    EXPECT_FALSE(ftp.was_contacted());
    EXPECT_TRUE(log_->messages().empty());
    EXPECT_TRUE(error_pages().empty());
}

// HTTPS needs the test server's OpenSSL, which the Windows cross build has not.
#ifdef QUILLMERE_TEST_TLS
TEST_F(UploadClientTest, TrustedHttpsWorks) {
    HttpTestServer server(Transport::https_self_signed);
    const std::filesystem::path ca_file = pages_.path() / "server.pem";
    std::ofstream(ca_file) << server.certificate_pem();

    const UploadReply reply = upload(server.url(), quadrants(64, 48), {5s, pages_.path(), ca_file});

    EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].parts.size(), 1u);
}

TEST_F(UploadClientTest, UntrustedCertificateBecomes999WithNothingLogged) {
    HttpTestServer untrusted(Transport::https_self_signed);
    const UploadReply reply = upload(untrusted.url(), quadrants(64, 48), options(10s));
    expect_network_failure(reply, {"self-signed certificate", "certificate", 0});
    EXPECT_EQ(untrusted.requests().size(), 0u);
    EXPECT_TRUE(log_->messages().empty());
    EXPECT_TRUE(error_pages().empty());
}
#endif

TEST_F(UploadClientTest, AddressesOtherThanHttpAndHttpsNeverReachTheNetwork) {
    testing::LocalListener listener;
    const std::string port = std::to_string(listener.port());
    const std::string addresses[] = {
        "",
        "   \t ",
        "file:///etc/hostname",
        "ftp://127.0.0.1:" + port + "/upload",
        "gopher://127.0.0.1:" + port + "/",
        "ldap://127.0.0.1:" + port + "/",
        "telnet://127.0.0.1:" + port,
        "127.0.0.1:" + port + "/upload",
        "//127.0.0.1:" + port + "/upload",
        "http://",
        "http//127.0.0.1:" + port + "/upload",
        "http://127.0.0.1:99999/upload",
        "ht tp://127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/up load",
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE("address [" + address + "]");
        const UploadReply reply = upload(address, quadrants(64, 48), options(400ms));
        expect_network_failure(reply, {"", "", 0});
        EXPECT_FALSE(listener.was_contacted());
    }
    EXPECT_TRUE(log_->messages().empty());
}

TEST_F(UploadClientTest, SchemeCaseDoesNotMatter) {
    HttpTestServer server;
    const std::string address = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/upload";
    EXPECT_TRUE(is_upload_success(upload(address)));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UploadClientTest, APictureThatCannotBeResizedIsAnErrorNotAReply) {
    HttpTestServer server;
    state_.url_var.set(server.url());
    const UploadClient client(state_, options());
    EXPECT_THROW(client.upload_webp(Picture()), std::exception);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log_->messages().empty());
}

TEST_F(UploadClientTest, UploadsFromSeveralThreadsAtOnce) {
    HttpTestServer server;
    ServerReply slow = answer(200, R"({"code": 0})", "application/json");
    slow.delay = 50ms;
    server.set_reply(slow);
    state_.url_var.set(server.url());
    const UploadClient client(state_, options());
    std::atomic<int> successes = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            if (is_upload_success(client.upload_webp(quadrants(100, 60)))) ++successes;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(successes, 3);
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace quillmere
