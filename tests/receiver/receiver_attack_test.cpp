// The real quillmere-receiver program against a room of attackers on many loopback addresses:
// requests that announce more than they send, bodies that never end, uploads held open, and
// thousands of slow bodies while the presenter uploads.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_fixture.h"
#include "tests/receiver/receiver_http.h"
#include "tests/support/scoped_env.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1024 * 1024;
const std::string MULTIPART_TYPE = "multipart/form-data; boundary=b0undary";

// The i-th of the room's addresses, all of them this machine's.
std::string room_address(std::size_t i) {
    return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

std::string upload_head(const std::string& query, const std::string& more_headers) {
    return "POST /upload" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + MULTIPART_TYPE + "\r\n" +
           more_headers + "\r\n";
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

using ReceiverAttackTest = ReceiverFixture;

TEST_F(ReceiverAttackTest, EveryBodyIsBoundedByItsHead) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* what;
        std::string request;
        const char* status_line;
    };
    const std::string smuggled = "GET /shots.json HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<Case> cases = {
        {"a GET announcing 100 GB and sending a byte",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000000\r\n\r\nx", "HTTP/1.1 413"},
        {"a GET announcing one byte over its limit",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n", "HTTP/1.1 413"},
        {"an upload announcing 100 GB", upload_head("", "Content-Length: 100000000000\r\n") + "x",
         "HTTP/1.1 413"},
        {"a coding that is not chunked",
         "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n" + smuggled,
         "HTTP/1.1 501"},
        {"identity", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n" + smuggled,
         "HTTP/1.1 501"},
        {"gzip under chunked",
         upload_head("", "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n" + smuggled,
         "HTTP/1.1 501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection client(port_);
        client.send(c.request);
        const std::string reply = client.read_until_closed(5s);
        EXPECT_THAT(reply, StartsWith(c.status_line)) << reply.substr(0, 300);
        // What follows a body the server did not read is never taken for a request.
        EXPECT_EQ(count_of(reply, "HTTP/1.1 "), 1u) << reply;
    }
    EXPECT_EQ(get(base_ + "/shots.json").status, 200);
}

TEST_F(ReceiverAttackTest, AnAnnouncedHugeBodyCostsNoMemory) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::size_t before = resident_bytes();
    // Three clients, each announcing 3 GiB and sending as much as the receiver takes.
    std::vector<std::unique_ptr<RawConnection>> clients;
    std::size_t sent = 0;
    const std::string block(MiB, 'x');
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawConnection>(port_, room_address(i)));
        clients.back()->send("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3221225472\r\n\r\n");
        for (int block_number = 0; block_number < 256; ++block_number) {
            const std::size_t done = clients.back()->send(block, 200ms);
            sent += done;
            if (done < block.size()) {
                break;
            }
        }
    }
    for (auto& client : clients) {
        EXPECT_THAT(client->read_until_closed(5s), StartsWith("HTTP/1.1 413"));
    }
    // Socket buffers and the moment of lingering hold a few MiB each; 768 MiB were offered.
    EXPECT_LT(sent, 3 * 32 * MiB);
    EXPECT_LT(resident_bytes(), before + 32 * MiB);
}

TEST_F(ReceiverAttackTest, HeldOpenUploadsStayWithinTheMemoryBudget) {
    // The sanitizer keeps freed blocks aside for a while, which no release build does.
    const ScopedEnv no_quarantine("ASAN_OPTIONS", "quarantine_size_mb=0");
    // On loopback without a token anyone here may upload: the case the budget is for.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_GE(raise_own_open_file_limit(), 512u);
    const std::size_t before = resident_bytes();
    const std::size_t length = 8 * MiB;
    const std::string head = upload_head("", "Content-Length: " + std::to_string(length) + "\r\n");
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (std::size_t i = 0; i < 300; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port_, room_address(i % 30)));
        ASSERT_EQ(uploads.back()->send(head), head.size());
    }
    std::this_thread::sleep_for(500ms);
    // All but the last byte of the body, from each upload the receiver did not turn away.
    const std::string body(length - 1, 'x');
    std::vector<RawConnection*> held;
    std::size_t busy = 0;
    for (auto& upload : uploads) {
        if (upload->has_news(0ms)) {
            busy += upload->receive_until("\r\n\r\n", 2s) &&
                            upload->received().starts_with("HTTP/1.1 503")
                        ? 1
                        : 0;
            continue;
        }
        if (upload->send(body, 5s) == body.size()) held.push_back(upload.get());
    }
    // The budget: four pictures of the largest size with their framing.
    EXPECT_GE(held.size(), 1u);
    EXPECT_LE(held.size(), 4u);
    EXPECT_EQ(held.size() + busy, uploads.size());
    const std::size_t budget = 4 * (length + 64 * 1024);
    // A body's string grows by doubling, so its last step may briefly hold one and a half.
    EXPECT_LT(resident_bytes(), before + budget * 3 / 2 + 16 * MiB)
        << held.size() << " held, " << busy << " turned away";

    // What is left of the budget takes a small upload at once, and turns a large one away.
    const HttpReply large =
        post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(600, 600, 1, true)}});
    EXPECT_EQ(large.status, 503) << large.body;
    EXPECT_THAT(large.headers, HasSubstr("Retry-After: 1"));
    const HttpReply small = post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(8, 8, 2)}});
    EXPECT_EQ(small.status, 200) << small.body;
    // A held body that goes silent is cut off after five seconds, and its memory is free again.
    for (RawConnection* upload : held) {
        EXPECT_TRUE(upload->closed_within(10s));
    }
    const HttpReply later =
        post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(600, 600, 1, true)}});
    EXPECT_EQ(later.status, 200) << later.body;
    EXPECT_EQ(stored_count(), 2u);
}

// Whether a viewer's request is answered that the server is busy.
bool audience_is_turned_away(int port) {
    RawConnection viewer(port, "127.0.9.1");
    viewer.send("GET /shots.json HTTP/1.1\r\nHost: x\r\n\r\n");
    return viewer.read_until_closed(1s).starts_with("HTTP/1.1 503");
}

// 8192 connections from 40 addresses, each a GET announcing 60000 bytes of body and sending
// one, kept open as an attacker would: each one the receiver cuts off is opened again. Then the
// presenter's five uploads. Every connection of the audience is held busy, so only the capacity
// kept for uploads lets them in.
void presenter_gets_through_slow_bodies(int port, const std::string& base,
                                        const std::string& query) {
    constexpr std::size_t ATTACKERS = 8192;
    constexpr std::size_t OPENERS = 16;
    const std::string slow = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\nx";
    std::vector<std::vector<std::unique_ptr<RawConnection>>> groups(OPENERS);
    std::atomic<std::size_t> opened{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<bool> done{false};
    const auto open_slow = [&](std::size_t i) -> std::unique_ptr<RawConnection> {
        try {
            auto connection = std::make_unique<RawConnection>(port, room_address(i % 40));
            connection->send(slow, 100ms);
            return connection;
        } catch (const std::exception&) {
            failed.fetch_add(1);
            return nullptr;
        }
    };
    std::vector<std::thread> openers;
    for (std::size_t t = 0; t < OPENERS; ++t) {
        openers.emplace_back([&, t] {
            for (std::size_t i = t; i < ATTACKERS; i += OPENERS) {
                groups[t].push_back(open_slow(i));
                opened.fetch_add(1);
            }
            const auto stop = Clock::now() + 30s;
            while (!done.load() && Clock::now() < stop) {
                for (std::size_t k = 0; k < groups[t].size(); ++k) {
                    if (!groups[t][k] || groups[t][k]->closed_within(0ms)) {
                        groups[t][k] = open_slow(t + k * OPENERS);
                    }
                }
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    const auto opened_by = Clock::now() + 20s;
    while (opened.load() < ATTACKERS && Clock::now() < opened_by) {
        std::this_thread::sleep_for(10ms);
    }
    // The kernel finished the handshakes; the attack is on once the receiver has taken them
    // all and a viewer finds the audience's capacity full.
    const auto taken_by = Clock::now() + 3s;
    while (!audience_is_turned_away(port) && Clock::now() < taken_by) {
    }

    for (std::uint8_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(static_cast<int>(seed));
        const auto begun = Clock::now();
        const HttpReply reply =
            post_parts(base + "/upload" + query, {{"data", "s.webp", make_webp(64, 48, seed)}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_LT(Clock::now() - begun, 2s);
    }
    // The attack was still on: the audience's capacity is full.
    EXPECT_TRUE(audience_is_turned_away(port));
    done.store(true);
    for (auto& opener : openers) {
        opener.join();
    }
    EXPECT_EQ(opened.load(), ATTACKERS);
    EXPECT_EQ(failed.load(), 0u);
}

TEST_F(ReceiverAttackTest, ThePresenterUploadsThroughEightThousandSlowBodiesWithAToken) {
    ASSERT_GE(raise_own_open_file_limit(), 8192u + 1024u);
    ASSERT_NO_FATAL_FAILURE(start({"--token", "t0ken"}));
    presenter_gets_through_slow_bodies(port_, base_, "?token=t0ken");
}

TEST_F(ReceiverAttackTest, ThePresenterUploadsThroughEightThousandSlowBodiesWithoutAToken) {
    ASSERT_GE(raise_own_open_file_limit(), 8192u + 1024u);
    ASSERT_NO_FATAL_FAILURE(start());
    presenter_gets_through_slow_bodies(port_, base_, "");
}

TEST_F(ReceiverAttackTest, OneAddressCannotTakeEveryConnection) {
    ASSERT_GE(raise_own_open_file_limit(), 4096u);
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 2200; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port_, "127.0.8.1"));
        slow.back()->send("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\nx");
    }
    // Its share is taken: its next request is turned away (503, or closed unanswered while the
    // reserve is busy turning away the others)...
    RawConnection more(port_, "127.0.8.1");
    more.send("GET /shots.json HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(more.read_until_closed(3s), Not(HasSubstr("200 OK")));
    // ...while a viewer at another address is served.
    RawConnection viewer(port_, "127.0.8.2");
    viewer.send("GET /shots.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(viewer.read_until_closed(3s), StartsWith("HTTP/1.1 200"));
}

TEST_F(ReceiverAttackTest, OneAddressCannotTakeEveryEventStream) {
    ASSERT_GE(raise_own_open_file_limit(), 4096u);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string subscribe = "GET /events HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto streams_from = [&](const std::string& address, std::size_t count) {
        std::vector<std::unique_ptr<RawConnection>> viewers;
        for (std::size_t i = 0; i < count; ++i) {
            viewers.push_back(std::make_unique<RawConnection>(port_, address));
            viewers.back()->send(subscribe);
        }
        return viewers;
    };
    const auto streaming = [](std::vector<std::unique_ptr<RawConnection>>& viewers) {
        std::size_t count = 0;
        for (auto& viewer : viewers) {
            count += viewer->receive_until("retry:", 2s) ? 1 : 0;
        }
        return count;
    };
    // A hall behind one NAT address fits...
    auto hall = streams_from("127.0.7.1", 500);
    EXPECT_EQ(streaming(hall), 500u);
    // ...but one address asking for thousands more gets only its share...
    auto greedy = streams_from("127.0.7.2", 2100);
    EXPECT_EQ(streaming(greedy), 2048u);
    // ...and the next viewer elsewhere still gets a stream.
    auto next = streams_from("127.0.7.3", 1);
    EXPECT_EQ(streaming(next), 1u);
}

}  // namespace
}  // namespace quillmere::testing
