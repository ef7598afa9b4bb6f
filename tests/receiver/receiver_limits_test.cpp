// The real quillmere-receiver program against clients that send too much, too slowly or
// nothing at all, and against pictures that are not what they claim.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_fixture.h"
#include "tests/receiver/receiver_http.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Longer than the receiver's header deadline, so a connection it should close has been closed.
constexpr auto HEADER_DEADLINE_AND_MARGIN = 12s;
constexpr std::size_t MiB = 1024 * 1024;

const std::string MULTIPART_TYPE = "multipart/form-data; boundary=b0undary";

using ReceiverLimitsTest = ReceiverFixture;

std::string upload_head(const std::string& query, const std::string& more_headers) {
    return "POST /upload" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + MULTIPART_TYPE + "\r\n" +
           more_headers + "\r\n";
}

TEST_F(ReceiverLimitsTest, ChunkedBodyIsCutOffAtTheLimit) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-bytes", "4096"}));
    RawConnection client(port_);
    client.send(upload_head("", "Transfer-Encoding: chunked\r\n"));

    // Far more than the limit, but bounded: the receiver must answer long before the end.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    const std::size_t budget = 256 * MiB;
    std::size_t sent = 0;
    while (sent < budget && !client.has_news(0ms)) {
        const std::size_t done = client.send(chunk);
        sent += done;
        if (done < chunk.size()) {
            break;
        }
    }
    const std::string reply = client.read_until_closed(5s);
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 413")) << reply.substr(0, 200);
    EXPECT_THAT(reply, HasSubstr("too large"));
    // What the socket buffers on both sides hold, and no more.
    EXPECT_LT(sent, 32 * MiB);
    EXPECT_TRUE(client.closed_within(5s));
    EXPECT_EQ(stored_count(), 0u);
}

TEST_F(ReceiverLimitsTest, RefusesFromTheHeadersWithoutReadingTheBody) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-bytes", "4096", "--token", "t"}));
    struct Case {
        const char* what;
        std::string head;
        const char* status_line;
        const char* reason;
    };
    const std::string huge_length = "Content-Length: 1073741824\r\n";
    const std::vector<Case> cases = {
        {"no token, huge body", upload_head("", huge_length), "HTTP/1.1 401", "missing token"},
        {"wrong token, huge body", upload_head("?token=x", huge_length), "HTTP/1.1 401",
         "wrong token"},
        {"announced length over the limit", upload_head("?token=t", huge_length), "HTTP/1.1 413",
         "too large"},
        {"gzip body", upload_head("?token=t", "Content-Encoding: gzip\r\nContent-Length: 1000\r\n"),
         "HTTP/1.1 415", "compressed"},
        {"deflate body, chunked",
         upload_head("?token=t", "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n"),
         "HTTP/1.1 415", "compressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection client(port_);
        ASSERT_EQ(client.send(c.head), c.head.size());
        // Not one byte of the body is sent: the answer must come from the headers alone.
        ASSERT_TRUE(client.has_news(5s));
        const std::string reply = client.read_until_closed(5s);
        EXPECT_THAT(reply, StartsWith(c.status_line)) << reply;
        EXPECT_THAT(reply, HasSubstr(c.reason)) << reply;
    }
}

TEST_F(ReceiverLimitsTest, IdleAndDrippingClientsDoNotStarveUploads) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port_));
    }
    std::vector<std::unique_ptr<RawConnection>> dripping;
    for (int i = 0; i < 10; ++i) {
        dripping.push_back(std::make_unique<RawConnection>(port_));
    }
    // One header byte a second from each dripping client, for as long as the test runs.
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        const std::string head = upload_head("", "Content-Length: 10\r\n");
        for (std::size_t i = 0; i < head.size() && !done.load(); ++i) {
            for (auto& connection : dripping) {
                connection->send(head.substr(i, 1), 100ms);
            }
            for (int tick = 0; tick < 10 && !done.load(); ++tick) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });

    // The uploads come once the idle ones are past the receiver's second of grace.
    std::this_thread::sleep_for(1500ms);
    for (std::uint8_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(static_cast<int>(seed));
        const auto begun = Clock::now();
        const HttpReply reply =
            post_parts(base_ + "/upload", {{"data", "screen.webp", make_webp(64, 48, seed)}});
        const auto took = Clock::now() - begun;
        EXPECT_EQ(reply.status, 200) << reply.body;
        // "Within a second", with room for a loaded machine and the sanitizers.
        EXPECT_LT(took, 3s);
    }
    done.store(true);
    dripper.join();

    // The receiver hangs up on every one of them: none sent a whole request in time.
    const auto deadline = Clock::now() + HEADER_DEADLINE_AND_MARGIN;
    for (auto* group : {&idle, &dripping}) {
        for (auto& connection : *group) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            EXPECT_TRUE(connection->closed_within(std::max(left, 0ms)));
        }
    }
    EXPECT_EQ(stored_count(), 3u);
}

TEST_F(ReceiverLimitsTest, SilentConnectionsFromOneAddressGiveWayToItsNewOnes) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Once they have said nothing for a while, the same address's new connections push them
    // out, well before the header deadline would.
    const CrowdClosed closed = crowd_after_newer(port_, 300, 100);
    EXPECT_GE(closed.silent, 100);
    EXPECT_EQ(closed.newer, 0);
    // And the receiver still serves.
    EXPECT_EQ(get(base_ + "/shots.json").status, 200);
}

// The VP8L header's size field rewritten, so the file claims width x height.
std::string claiming_size(std::string webp, int width, int height) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(width - 1) | (static_cast<std::uint32_t>(height - 1) << 14);
    for (int i = 0; i < 4; ++i) {
        webp[21 + i] = static_cast<char>((bits >> (8 * i)) & 0xff);
    }
    return webp;
}

TEST_F(ReceiverLimitsTest, RefusesPicturesThatDoNotDecode) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string webp = make_webp(1270, 760, 1, true);
    ASSERT_EQ(webp.substr(12, 4), "VP8L");
    struct Case {
        const char* what;
        std::string bytes;
        long status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"header only", webp.substr(0, 40), 415, "not a whole WebP picture"},
        {"cut short", webp.substr(0, webp.size() - 100), 415, "not a whole WebP picture"},
        {"claims 16383 x 16383", claiming_size(webp, 16383, 16383), 413, "pixels"},
        // Served whole, the page after the picture would reach every viewer's browser.
        {"a page appended", webp + "<html><script>alert(1)</script></html>", 415, "goes on after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = post_parts(base_ + "/upload", {{"data", "screen.webp", c.bytes}});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_THAT(parse(reply).value("msg", ""), HasSubstr(c.reason));
    }
    EXPECT_EQ(stored_count(), 0u);
    EXPECT_EQ(post_parts(base_ + "/upload", {{"data", "screen.webp", webp}}).status, 200);
}

TEST_F(ReceiverLimitsTest, PixelLimitIsAnOption) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-pixels", "10000"}));
    EXPECT_EQ(post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(100, 100, 1)}}).status,
              200);
    const HttpReply over =
        post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(101, 100, 1)}});
    EXPECT_EQ(over.status, 413) << over.body;
    EXPECT_THAT(parse(over).value("msg", ""), HasSubstr("10000 pixels"));
    EXPECT_EQ(stored_count(), 1u);
}

TEST_F(ReceiverLimitsTest, PrintedUploadAddressCarriesTheTokenAsTyped) {
    const std::string token = "p+ss&word#1 %";
    ASSERT_NO_FATAL_FAILURE(start({"--token", token}));
    std::smatch match;
    const std::string output = receiver_->output();
    ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(upload address: *(\S+)\n)")))
        << output;
    const std::string address = match[1].str();
    EXPECT_EQ(address, base_ + "/upload?token=p%2Bss%26word%231%20%25");
    const HttpReply reply = post_parts(address, {{"data", "screen.webp", make_webp(16, 16, 2)}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(
        post_parts(base_ + "/upload?token=p+ss", {{"data", "s.webp", make_webp(16, 16, 3)}}).status,
        401);
}

}  // namespace
}  // namespace quillmere::testing
