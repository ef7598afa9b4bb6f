// The upload client's connection pool, counted at a real server on 127.0.0.1.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/upload_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::ServerReply;
using testing::Transport;

Picture card(Rgb colour) {
    Picture picture(64, 48);
    picture.fill({0, 0, 32, 48}, colour);
    return picture;
}

class ConnectionPoolTest : public ::testing::TestWithParam<Transport> {
  protected:
    // A client that trusts server's certificate, when it has one.
    UploadClient client_for(const HttpTestServer& server, std::chrono::milliseconds timeout = 10s) {
        std::filesystem::path ca_file;
        if (!server.certificate_pem().empty()) {
            ca_file = dir_.path() / ("server" + std::to_string(server.port()) + ".pem");
            std::ofstream(ca_file) << server.certificate_pem();
        }
        return UploadClient(state_, UploadOptions{timeout, dir_.path(), ca_file});
    }

    bool upload_to(const UploadClient& client, const std::string& address,
                   Rgb colour = {200, 10, 10}) {
        state_.url_var.set(address);
        const UploadReply reply = client.upload_webp(card(colour));
        return is_upload_success(reply);
    }

    AppState state_;
    testing::TempDir dir_{"quillmere_pool"};
};

TEST_P(ConnectionPoolTest, UploadsInARowShareOneConnection) {
    HttpTestServer server(GetParam());
    const UploadClient client = client_for(server);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(upload_to(client, server.url(), Rgb{static_cast<std::uint8_t>(40 * i), 0, 0}));
    }
    EXPECT_EQ(server.requests().size(), 3U);
    EXPECT_EQ(server.connections(), 1U);
}

TEST_P(ConnectionPoolTest, AfterTheServerClosesAnIdleConnectionTheNextUploadConnectsAgain) {
    HttpTestServer server(GetParam(), 1s);
    const UploadClient client = client_for(server);
    ASSERT_TRUE(upload_to(client, server.url()));
    // Past the server's idle limit: it has closed its end.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(upload_to(client, server.url()));
    EXPECT_EQ(server.requests().size(), 2U);
    EXPECT_EQ(server.connections(), 2U);
}

TEST_P(ConnectionPoolTest, AChangedAddressStartsAfresh) {
    HttpTestServer first(GetParam());
    HttpTestServer second(GetParam());
    // Both certificates trusted by the one client.
    const std::filesystem::path ca_file = dir_.path() / "both.pem";
    std::ofstream(ca_file) << first.certificate_pem() << second.certificate_pem();
    const UploadClient client(state_, UploadOptions{10s, dir_.path(), ca_file});

    ASSERT_TRUE(upload_to(client, first.url()));
    ASSERT_TRUE(upload_to(client, second.url()));
    ASSERT_TRUE(upload_to(client, second.url("/other")));
    ASSERT_TRUE(upload_to(client, first.url()));
    EXPECT_EQ(second.requests().size(), 2U);
    EXPECT_EQ(second.connections(), 2U) << "another path of the same host is another address";
    EXPECT_EQ(first.requests().size(), 2U);
    EXPECT_EQ(first.connections(), 2U) << "the first address's connection was let go of";
}

TEST_P(ConnectionPoolTest, AFailedExchangeIsNotRetriedOverItsConnection) {
    HttpTestServer server(GetParam());
    const UploadClient client = client_for(server, 1500ms);
    ASSERT_TRUE(upload_to(client, server.url()));
    ServerReply late;
    late.delay = 3s;
    server.set_reply(late);
    EXPECT_FALSE(upload_to(client, server.url())) << "timed out";
    server.set_reply(ServerReply{});
    EXPECT_TRUE(upload_to(client, server.url()));
    EXPECT_EQ(server.requests().size(), 3U);
    EXPECT_EQ(server.connections(), 2U);
}

TEST_P(ConnectionPoolTest, OverlappingUploadsTakeAConnectionEachAndKeepBoth) {
    HttpTestServer server(GetParam());
    ServerReply slow;
    slow.delay = 300ms;
    server.set_reply(slow);
    const UploadClient client = client_for(server);
    state_.url_var.set(server.url());
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        std::atomic<int> successes = 0;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&] {
                if (is_upload_success(client.upload_webp(card({0, 0, 200})))) ++successes;
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(successes, 2);
    }
    EXPECT_EQ(server.requests().size(), 4U);
    EXPECT_EQ(server.connections(), 2U);
}

// HTTPS needs the test server's OpenSSL, which the Windows cross build has not.
const Transport TRANSPORTS[] = {
    Transport::http,
#ifdef QUILLMERE_TEST_TLS
    Transport::https_self_signed,
#endif
};

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionPoolTest, ::testing::ValuesIn(TRANSPORTS),
                         [](const auto& info) {
                             return info.param == Transport::http ? "Http" : "Https";
                         });

}  // namespace
}  // namespace quillmere
