// How uploads pick their route: the environment first, then the desktop's resolver, whose
// answers are kept; a proxy that cannot be reached is passed over. Real servers on 127.0.0.1.
#include "engine/proxy_selector.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/upload_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/local_listener.h"
#include "tests/support/log_recorder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::ScopedEnv;

// Stands in for the desktop's settings: answers what it was told and counts the questions.
class TableResolver final : public ProxyResolver {
  public:
    explicit TableResolver(std::vector<std::string> routes) : routes_(std::move(routes)) {}
    std::vector<std::string> proxies_for(const std::string& address) const override {
        ++asked_;
        last_address_ = address;
        return routes_;
    }
    int asked() const { return asked_; }
    std::string last_address() const { return last_address_; }

  private:
    std::vector<std::string> routes_;
    mutable std::atomic<int> asked_ = 0;
    mutable std::string last_address_;
};

// No proxy variable of the machine running the tests leaks in.
class ProxySelectorTest : public ::testing::Test {
  protected:
    ScopedEnv vars_[8] = {{"http_proxy", std::nullopt},  {"https_proxy", std::nullopt},
                          {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt},
                          {"ALL_PROXY", std::nullopt},   {"no_proxy", std::nullopt},
                          {"NO_PROXY", std::nullopt},    {"HTTP_PROXY", std::nullopt}};
};

TEST_F(ProxySelectorTest, NoProxyListsNamesBelowItsEntriesAndAddressesAsWritten) {
    struct Case {
        const char* no_proxy;
        const char* host;
        bool listed;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "upload.example.com", true},
        {".example.com", "upload.example.com", true},
        {"example.com", "badexample.com", false},
        {"EXAMPLE.com", "Upload.Example.COM", true},
        {"a.test, example.com ,b.test", "example.com", true},
        {"a.test b.test", "b.test", true},
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "110.0.0.1", false},
        {"::1", "[::1]", true},
        {"", "example.com", false},
        {"*.example.com", "example.com", false},
        {"upload.example.com", "example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.no_proxy) + " / " + c.host);
        EXPECT_EQ(no_proxy_lists(c.no_proxy, c.host), c.listed);
    }
}

TEST_F(ProxySelectorTest, TheEnvironmentWinsWhereItSaysSomething) {
    auto resolver = std::make_shared<TableResolver>(std::vector<std::string>{"http://sys:3128"});
    ProxySelector selector(resolver, 1min);
    const UploadAddress http = parse_upload_address("http://upload.example.com/u");
    const UploadAddress https = parse_upload_address("https://upload.example.com/u");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> vars;
        std::vector<std::string> http_routes;
        std::vector<std::string> https_routes;
    };
    const Case cases[] = {
        {"nothing set", {}, {"http://sys:3128"}, {"http://sys:3128"}},
        {"http_proxy for http only",
         {{"http_proxy", "http://env:1"}},
         {"http://env:1"},
         {"http://sys:3128"}},
        {"HTTPS_PROXY for https",
         {{"HTTPS_PROXY", "http://env:2"}},
         {"http://sys:3128"},
         {"http://env:2"}},
// Windows' variable names do not tell case apart: HTTP_PROXY is http_proxy there.
#ifndef _WIN32
        {"upper-case HTTP_PROXY is not read",
         {{"HTTP_PROXY", "http://env:3"}},
         {"http://sys:3128"},
         {"http://sys:3128"}},
#endif
        {"all_proxy for both",
         {{"all_proxy", "socks5h://env:4"}},
         {"socks5h://env:4"},
         {"socks5h://env:4"}},
        {"no_proxy sends the host direct",
         {{"all_proxy", "http://env:5"}, {"no_proxy", "example.com"}},
         {""},
         {""}},
        {"no_proxy for another host",
         {{"no_proxy", "other.test"}},
         {"http://sys:3128"},
         {"http://sys:3128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const auto& [name, value] : c.vars)
            set.push_back(std::make_unique<ScopedEnv>(name, value));
        EXPECT_EQ(selector.routes_for(http), c.http_routes);
        EXPECT_EQ(selector.routes_for(https), c.https_routes);
    }
}

TEST_F(ProxySelectorTest, TheResolversAnswerIsKeptPerAddressForAWhile) {
    auto resolver = std::make_shared<TableResolver>(std::vector<std::string>{});
    constexpr auto kept = 300ms;
    ProxySelector selector(resolver, kept);
    const UploadAddress first = parse_upload_address("http://user:pw@a.test/u");
    const UploadAddress second = parse_upload_address("http://b.test/u");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(selector.routes_for(first), std::vector<std::string>{""});
    EXPECT_EQ(resolver->asked(), 1);
    EXPECT_EQ(resolver->last_address(), "http://a.test/u") << "credentials stay with us";
    selector.routes_for(second);
    EXPECT_EQ(resolver->asked(), 2);
    // Only the passing of time makes an answer old.
    std::this_thread::sleep_for(kept + 100ms);
    selector.routes_for(first);
    EXPECT_EQ(resolver->asked(), 3) << "asked again once the answer is old";
}

TEST_F(ProxySelectorTest, TheRouteThatReachedIsTriedFirstWhileTheAnswerIsKept) {
    auto resolver =
        std::make_shared<TableResolver>(std::vector<std::string>{"http://a:1", "http://b:2", ""});
    ProxySelector selector(resolver, 1min);
    const UploadAddress address = parse_upload_address("http://upload.example.com/u");
    selector.routes_for(address);
    selector.reached(address, "");
    EXPECT_EQ(selector.routes_for(address),
              (std::vector<std::string>{"", "http://a:1", "http://b:2"}));
    selector.reached(address, "http://b:2");
    EXPECT_EQ(selector.routes_for(address),
              (std::vector<std::string>{"http://b:2", "", "http://a:1"}));
    EXPECT_EQ(resolver->asked(), 1);
}

TEST_F(ProxySelectorTest, AProxyThatCannotBeReachedIsPassedOver) {
    HttpTestServer server;
    const std::string dead =
        "http://user:secret@127.0.0.1:" + std::to_string(testing::unused_local_port());
    auto resolver = std::make_shared<TableResolver>(std::vector<std::string>{dead, ""});
    AppState state;
    auto log = testing::LogRecorder::attach(state);
    testing::TempDir dir("quillmere_proxies");
    UploadOptions options{5s, dir.path(), {}};
    options.proxy_resolver = resolver;
    const UploadClient client(state, options);
    state.url_var.set(server.url());
    Picture picture(32, 32);
    for (int i = 0; i < 3; ++i) {
        const UploadReply reply = client.upload_webp(picture);
        EXPECT_TRUE(is_upload_success(reply)) << render_reply(reply);
    }
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(resolver->asked(), 1);

    // Offered alone, the dead proxy is named as the proxy, without its password.
    auto only_dead = std::make_shared<TableResolver>(std::vector<std::string>{dead});
    options.proxy_resolver = only_dead;
    const UploadClient stuck(state, options);
    const UploadReply reply = stuck.upload_webp(picture);
    EXPECT_EQ(reply["code"], 999);
    const std::string msg = reply.value("msg", "");
    EXPECT_EQ(msg.rfind("网络异常:无法连接代理服务器http://127.0.0.1:", 0), 0u) << msg;
    EXPECT_EQ(msg.find("secret"), std::string::npos) << msg;
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace quillmere
