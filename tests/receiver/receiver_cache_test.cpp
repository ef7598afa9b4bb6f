// The real quillmere-receiver program behind Debian's nginx, set up with the configuration the
// documentation gives: a large audience reaches the receiver only a few times per picture,
// and the event stream passes through at once.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_http.h"
#include "tests/receiver/receiver_process.h"
#include "tests/support/child_process.h"
#include "tests/support/local_listener.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;
constexpr const char* NGINX = "/usr/sbin/nginx";

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// nginx as one process in the foreground, everything it writes under `dir`, the server block
// taken from the documentation with its addresses and cache folder changed.
std::string nginx_config(const fs::path& dir, int receiver_port, int port) {
    std::string site = read_file(fs::path(QUILLMERE_SOURCE_DIR) / "docs" / "nginx_receiver.conf");
    replace_all(site, "/var/cache/nginx/quillmere", (dir / "cache").string());
    replace_all(site, "server 127.0.0.1:8765;",
                "server 127.0.0.1:" + std::to_string(receiver_port) + ";");
    replace_all(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
    write_file(dir / "site.conf", site);
    const std::string d = dir.string();
    return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d +
           "/nginx.pid;\nerror_log " + d + "/error.log warn;\n" +
           "events { worker_connections 1024; }\n"
           "http {\n"
           "  log_format upstream '$request_uri $upstream_addr';\n"
           "  access_log " +
           d +
           "/access.log upstream;\n"
           "  client_body_temp_path " +
           d + "/body;\n  proxy_temp_path " + d +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           d + "/fastcgi;\n  uwsgi_temp_path " + d +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           d +
           "/scgi;\n"
           "  include " +
           d +
           "/site.conf;\n"
           "}\n";
}

// How many requests for each path nginx passed on to the receiver, from its access log.
std::map<std::string, int> passed_on(const fs::path& log) {
    std::map<std::string, int> counts;
    std::istringstream lines(read_file(log));
    std::string uri;
    std::string upstream;
    while (lines >> uri >> upstream) {
        counts[uri] += upstream != "-" ? 1 : 0;
    }
    return counts;
}

class ReceiverCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(NGINX))
            << NGINX << " is missing (scripts/install_deps.sh test installs nginx-light)";
        receiver_ = std::make_unique<ReceiverProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--data", (temp_.path() / "shots").string()});
        const auto address = receiver_->wait_for_address(START_TIMEOUT);
        ASSERT_TRUE(address) << receiver_->output();
        direct_ = *address;

        const fs::path dir = temp_.path() / "nginx";
        fs::create_directories(dir);
        port_ = unused_local_port();
        write_file(dir / "nginx.conf", nginx_config(dir, port_of(direct_), port_));
        access_log_ = dir / "access.log";
        nginx_ = std::make_unique<ChildProcess>(
            NGINX,
            std::vector<std::string>{"-c", (dir / "nginx.conf").string(), "-p", dir.string()});
        const auto ready_by = Clock::now() + START_TIMEOUT;
        while (Clock::now() < ready_by) {
            try {
                RawConnection probe(port_);
                break;
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(50ms);
            }
        }
        proxied_ = "http://127.0.0.1:" + std::to_string(port_);
        ASSERT_EQ(get(proxied_ + "/favicon.svg").status, 200)
            << nginx_->output() << read_file(dir / "error.log");
    }

    void TearDown() override {
        if (nginx_) {
            nginx_->send_signal(SIGQUIT);
            nginx_->wait_for_exit(STOP_TIMEOUT);
        }
        if (receiver_) {
            EXPECT_EQ(receiver_->stop(SIGINT, STOP_TIMEOUT), 0) << receiver_->output();
        }
    }

    std::string upload_ok(const std::string& webp) {
        const HttpReply reply = post_parts(direct_ + "/upload", {{"data", "screen.webp", webp}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const std::string url = parse(reply).value("url", "");
        return url.substr(url.rfind('/') + 1);
    }

    TempDir temp_;
    std::unique_ptr<ReceiverProcess> receiver_;
    std::unique_ptr<ChildProcess> nginx_;
    std::string direct_;
    std::string proxied_;
    fs::path access_log_;
    int port_ = 0;
};

TEST_F(ReceiverCacheTest, AThousandPageLoadsReachTheReceiverAFewTimesPerPicture) {
    constexpr int LOADS = 1000;
    const std::vector<std::string> pictures = {make_webp(320, 200, 1, true),
                                               make_webp(320, 200, 2, true)};
    std::vector<std::string> names;
    for (const auto& picture : pictures) {
        names.push_back(upload_ok(picture));
    }
    const auto begun = Clock::now();
    int whole = 0;
    for (int load = 0; load < LOADS; ++load) {
        const HttpReply page = get(proxied_ + "/");
        const auto list = parse(get(proxied_ + "/shots.json"));
        bool all = page.status == 200 && list["shots"].size() == names.size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            all = all && get(proxied_ + "/shots/" + names[i]).body == pictures[i];
        }
        whole += all ? 1 : 0;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count();
    EXPECT_EQ(whole, LOADS);

    const auto counts = passed_on(access_log_);
    for (const auto& name : names) {
        EXPECT_EQ(counts.at("/shots/" + name), 1) << name;
    }
    // The page and the list may be a second old: at most one request for each second the loads
    // took.
    EXPECT_LE(counts.at("/"), seconds + 3) << "over " << seconds << " s";
    EXPECT_LE(counts.at("/shots.json"), seconds + 3) << "over " << seconds << " s";
    std::cout << LOADS << " loads in " << seconds << " s reached the receiver " << counts.at("/")
              << " time(s) for the page, " << counts.at("/shots.json") << " for the list, "
              << counts.at("/shots/" + names[0]) << " per picture\n";
}

TEST_F(ReceiverCacheTest, TheStreamPassesThroughUnbuffered) {
    RawConnection viewer(port_);
    viewer.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    ASSERT_TRUE(viewer.receive_until("retry:", 5s)) << viewer.received();
    for (std::uint8_t seed = 3; seed <= 5; ++seed) {
        const std::string name = upload_ok(make_webp(32, 24, seed));
        const auto sent = Clock::now();
        EXPECT_TRUE(viewer.receive_until(name, 5s)) << viewer.received();
        // Buffered, a few hundred bytes would wait for the stream to end.
        EXPECT_LT(Clock::now() - sent, 1s);
    }
    // The picture the stream named is there through the cache.
    EXPECT_EQ(get(proxied_ + "/shots/" + upload_ok(make_webp(32, 24, 6))).status, 200);
}

}  // namespace
}  // namespace quillmere::testing
