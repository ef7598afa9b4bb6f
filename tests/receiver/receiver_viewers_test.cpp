// The real quillmere-receiver program with an audience: viewers on the event stream, many of
// them behind one address, and the cache headers that let a proxy carry them.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_http.h"
#include "tests/receiver/receiver_process.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;
constexpr auto NEWS_TIMEOUT = 10s;

class ReceiverViewersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        receiver_ = std::make_unique<ReceiverProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--data", (temp_.path() / "shots").string()});
        const auto address = receiver_->wait_for_address(START_TIMEOUT);
        ASSERT_TRUE(address) << receiver_->output();
        base_ = *address;
        port_ = port_of(base_);
    }

    void TearDown() override {
        EXPECT_EQ(receiver_->stop(SIGINT, STOP_TIMEOUT), 0) << receiver_->output();
    }

    std::string upload_ok(const std::string& webp) {
        const HttpReply reply = post_parts(base_ + "/upload", {{"data", "screen.webp", webp}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const std::string url = parse(reply).value("url", "");
        return url.substr(url.rfind('/') + 1);
    }

    // A viewer that has asked for the stream and got its head.
    std::unique_ptr<RawConnection> subscribe() {
        auto viewer = std::make_unique<RawConnection>(port_);
        viewer->send(
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        EXPECT_TRUE(viewer->receive_until("retry:", NEWS_TIMEOUT)) << viewer->received();
        return viewer;
    }

    TempDir temp_;
    std::unique_ptr<ReceiverProcess> receiver_;
    std::string base_;
    int port_ = 0;
};

TEST_F(ReceiverViewersTest, TheStreamTellsOfEachPictureAndStartsWithTheNewest) {
    const auto early = subscribe();
    EXPECT_THAT(early->received(), HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(early->received(), HasSubstr("Content-Type: text/event-stream"));
    EXPECT_THAT(early->received(), HasSubstr("Cache-Control: no-store"));
    EXPECT_THAT(early->received(), Not(HasSubstr("event: shot")));

    const std::string first = upload_ok(make_webp(32, 24, 1));
    const std::string second = upload_ok(make_webp(32, 24, 2));
    ASSERT_TRUE(early->receive_until("/shots/" + second, NEWS_TIMEOUT)) << early->received();
    EXPECT_THAT(early->received(), HasSubstr("event: shot\ndata: {\"name\":\"" + first +
                                             "\",\"url\":\"/shots/" + first + "\",\"time\":"));

    // One who comes later learns of the newest picture at once, and only of that one.
    const auto late = subscribe();
    EXPECT_TRUE(late->receive_until("/shots/" + second, NEWS_TIMEOUT)) << late->received();
    EXPECT_THAT(late->received(), Not(HasSubstr(first)));
}

TEST_F(ReceiverViewersTest, SixtyViewersBehindOneAddressAllGetThePicture) {
    constexpr int VIEWERS = 60;
    std::vector<std::unique_ptr<RawConnection>> viewers;
    for (int i = 0; i < VIEWERS; ++i) {
        viewers.push_back(subscribe());
    }
    const std::string webp = make_webp(640, 400, 3);
    const std::string name = upload_ok(webp);
    for (int i = 0; i < VIEWERS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(viewers[i]->receive_until(name, NEWS_TIMEOUT)) << viewers[i]->received();
    }
    // Every one of them fetches it at the same moment, while still holding its stream.
    std::vector<std::unique_ptr<RawConnection>> fetches;
    for (int i = 0; i < VIEWERS; ++i) {
        fetches.push_back(std::make_unique<RawConnection>(port_));
    }
    for (auto& fetch : fetches) {
        fetch->send("GET /shots/" + name +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    for (int i = 0; i < VIEWERS; ++i) {
        SCOPED_TRACE(i);
        const std::string reply = fetches[i]->read_until_closed(NEWS_TIMEOUT);
        EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        const auto body_at = reply.find("\r\n\r\n");
        EXPECT_TRUE(body_at != std::string::npos && reply.substr(body_at + 4) == webp);
    }
}

TEST_F(ReceiverViewersTest, StreamsDoNotCountAgainstTheBoundPerAddress) {
    // Far more than the connections one address may hold while sending requests.
    constexpr int VIEWERS = 300;
    std::vector<std::unique_ptr<RawConnection>> viewers;
    for (int i = 0; i < VIEWERS; ++i) {
        viewers.push_back(subscribe());
    }
    // Silent connections from the same address give way to its newer ones ...
    EXPECT_GE(crowd_after_newer(port_, 320, 100).silent, 32);
    // ... but no viewer's stream is, and each learns of the next picture.
    const std::string name = upload_ok(make_webp(32, 24, 4));
    for (int i = 0; i < VIEWERS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(viewers[i]->receive_until(name, NEWS_TIMEOUT));
    }
}

TEST_F(ReceiverViewersTest, PicturesAreCachedForGoodAndTheListBriefly) {
    const std::string name = upload_ok(make_webp(32, 24, 5));
    const std::string url = base_ + "/shots/" + name;
    const std::string tag = "\"" + name + "\"";

    const HttpReply full = get(url);
    EXPECT_EQ(full.status, 200);
    EXPECT_THAT(full.headers, HasSubstr("ETag: " + tag + "\r\n"));
    EXPECT_THAT(full.headers, HasSubstr("Cache-Control: public, max-age=31536000, immutable"));

    struct Case {
        std::string if_none_match;
        long status;
    };
    const std::vector<Case> cases = {
        {tag, 304}, {"W/" + tag, 304},  {"\"other\", " + tag, 304},
        {"*", 304}, {"\"other\"", 200}, {"\"" + name, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.if_none_match);
        const HttpReply reply = get(url, {"If-None-Match: " + c.if_none_match});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_THAT(reply.headers, HasSubstr("ETag: " + tag + "\r\n"));
        EXPECT_EQ(reply.body.empty(), c.status == 304);
    }
    // A tag never stands for a picture that is not there.
    EXPECT_EQ(get(base_ + "/shots/20000101-000000-000001.webp", {"If-None-Match: *"}).status, 404);

    EXPECT_THAT(get(base_ + "/shots.json").headers,
                HasSubstr("Cache-Control: public, max-age=1\r\n"));
    EXPECT_THAT(get(base_ + "/").headers, HasSubstr("Cache-Control: public, max-age=1\r\n"));
}

}  // namespace
}  // namespace quillmere::testing
