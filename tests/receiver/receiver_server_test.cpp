// The receiver's server in-process on 127.0.0.1, with viewers on the event stream: news of a
// picture is pushed to them as it is stored, on every system the receiver is built for.
#include "receiver/receiver_server.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "tests/receiver/receiver_http.h"
#include "tests/support/temp_dir.h"

namespace quillmere::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto NEWS_TIMEOUT = 10s;
constexpr auto STOP_TIMEOUT = 10s;

// A viewer that holds the event stream open and reads what arrives, every wait bounded.
class StreamViewer {
  public:
    explicit StreamViewer(int port) : socket_(io_) {
        asio::connect(socket_, tcp::resolver(io_).resolve("127.0.0.1", std::to_string(port)));
        asio::write(socket_,
                    asio::buffer(std::string_view("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                  "Accept: text/event-stream\r\n\r\n")));
    }

    // Reads until what was received holds `text`; false when the time-out passed first or the
    // server closed without sending it.
    bool receive_until(std::string_view text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(text) == std::string::npos) {
            if (closed_ || !read_some(deadline)) {
                return false;
            }
        }
        return true;
    }

    // True when the server closed the stream within the time-out.
    bool closed_within(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_ && read_some(deadline)) {
        }
        return closed_;
    }

    void close() { socket_.close(); }
    const std::string& received() const { return received_; }

  private:
    // False when the deadline passed with nothing read.
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        std::optional<boost::system::error_code> result;
        socket_.async_read_some(asio::buffer(chunk_),
                                [&](const boost::system::error_code& error, std::size_t bytes) {
                                    result = error;
                                    received_.append(chunk_, bytes);
                                });
        io_.restart();
        io_.run_until(deadline);
        if (!result) {
            socket_.cancel();
            io_.restart();
            io_.run();
        }
        const bool timed_out = *result == asio::error::operation_aborted;
        closed_ = *result && !timed_out;
        return !timed_out;
    }

    asio::io_context io_;
    tcp::socket socket_;
    char chunk_[4096];
    std::string received_;
    bool closed_ = false;
};

class ReceiverServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        receiver::ReceiverOptions options;
        options.port = 0;
        options.data_dir = temp_.path() / "shots";
        server_ = std::make_unique<receiver::ReceiverServer>(options, log_);
        port_ = server_->bind();
        serving_ = std::thread([this] { server_->run(); });
    }

    void TearDown() override {
        server_->stop();
        serving_.join();
    }

    std::string upload_ok(std::uint8_t seed) {
        const HttpReply reply = post_parts(server_->base_url() + "/upload",
                                           {{"data", "screen.webp", make_webp(32, 24, seed)}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const std::string url = parse(reply).value("url", "");
        return url.substr(url.rfind('/') + 1);
    }

    // A viewer whose stream has begun.
    std::unique_ptr<StreamViewer> subscribe() {
        auto viewer = std::make_unique<StreamViewer>(port_);
        EXPECT_TRUE(viewer->receive_until("retry:", NEWS_TIMEOUT)) << viewer->received();
        return viewer;
    }

    TempDir temp_;
    std::ostringstream log_;
    std::unique_ptr<receiver::ReceiverServer> server_;
    int port_ = 0;
    std::thread serving_;
};

TEST_F(ReceiverServerTest, AViewerOnTheStreamIsToldOfEachPictureAsItIsStored) {
    const auto viewer = subscribe();
    EXPECT_THAT(viewer->received(), HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(viewer->received(), HasSubstr("Content-Type: text/event-stream"));
    EXPECT_THAT(viewer->received(), Not(HasSubstr("event: shot")));

    const std::string first = upload_ok(1);
    ASSERT_TRUE(viewer->receive_until("/shots/" + first, NEWS_TIMEOUT)) << viewer->received();
    EXPECT_THAT(viewer->received(), HasSubstr("event: shot\ndata: {\"name\":\"" + first +
                                              "\",\"url\":\"/shots/" + first + "\""));
    const std::string second = upload_ok(2);
    ASSERT_TRUE(viewer->receive_until("/shots/" + second, NEWS_TIMEOUT)) << viewer->received();
    EXPECT_LT(viewer->received().find(first), viewer->received().find(second));
}

TEST_F(ReceiverServerTest, EveryViewerIsToldAndOneWhoComesLaterHearsOfTheNewestAtOnce) {
    const auto early = subscribe();
    const auto other = subscribe();
    const std::string name = upload_ok(3);
    for (StreamViewer* viewer : {early.get(), other.get()}) {
        EXPECT_TRUE(viewer->receive_until("/shots/" + name, NEWS_TIMEOUT)) << viewer->received();
    }
    const auto late = subscribe();
    EXPECT_TRUE(late->receive_until("/shots/" + name, NEWS_TIMEOUT)) << late->received();
}

TEST_F(ReceiverServerTest, AViewerWhoLeavesDoesNotKeepTheOthersFromHearing) {
    const auto leaving = subscribe();
    const auto staying = subscribe();
    leaving->close();
    const std::string name = upload_ok(4);
    EXPECT_TRUE(staying->receive_until("/shots/" + name, NEWS_TIMEOUT)) << staying->received();
    EXPECT_EQ(get(server_->base_url() + "/shots.json").status, 200);
}

// run() returns only once the streams are closed too (TearDown waits for it).
TEST_F(ReceiverServerTest, StoppingClosesOpenStreams) {
    const auto viewer = subscribe();
    server_->stop();
    EXPECT_TRUE(viewer->closed_within(STOP_TIMEOUT)) << viewer->received();
}

}  // namespace
}  // namespace quillmere::testing
