// Retries of a failed automatic upload, seen from the endpoint: which bytes arrive, and what
// the scan loop grabs for them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/change_detector.h"
#include "engine/scan_loop.h"
#include "engine/upload_client.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktop;
using testing::HttpTestServer;
using testing::ServerReply;

constexpr int kSide = 160;
const std::string kChanged = "画面变化超过阈值8，执行自动上传";
const std::string kRaw = R"(接口原始返回：{"code": 1, "msg": "busy"})";
const std::string kFailed =
    "⚠️自动上传失败，不更新基准哈希：{'code': 1, 'msg': 'busy'}";

// The top half white, the rest black.
Picture slide(int white_rows) {
    Picture picture(kSide, kSide);
    picture.fill(Rect{0, 0, kSide, white_rows}, Rgb{255, 255, 255});
    return picture;
}

ServerReply busy() {
    ServerReply reply;
    reply.body = R"({"code": 1, "msg": "busy"})";
    return reply;
}

class ScanRetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state->crop_area.set(Rect{0, 0, kSide, kSide});
        state->interval_var.set(INTERVAL_MIN);
        state->url_var.set(server.url());
        // On the edge between white and black: painting over it changes the picture.
        desktop->set_pointer(Point{kSide / 2, kSide / 2});
        server.set_reply(busy());
        uploader = std::make_shared<UploadClient>(*state, UploadOptions{5s, pages.path(), {}});
        loop = std::make_unique<ScanLoop>(state, desktop, uploader, nullptr);
    }

    void TearDown() override { loop.reset(); }

    // The WebP bytes of every request so far.
    std::vector<std::string> sent() const {
        std::vector<std::string> bodies;
        for (const auto& request : server.requests()) {
            bodies.push_back(request.parts.empty() ? "" : request.parts[0].content);
        }
        return bodies;
    }

    // Waits for count more requests and returns all bodies.
    std::vector<std::string> after(std::size_t count) {
        const std::size_t total = server.requests().size() + count;
        EXPECT_TRUE(server.wait_for_requests(total, 10s)) << "no request " << total;
        return sent();
    }

    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<testing::LogRecorder> log = testing::LogRecorder::attach(*state);
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(slide(kSide / 2));
    HttpTestServer server;
    testing::TempDir pages{"quillmere_retry"};
    std::shared_ptr<UploadClient> uploader;
    std::unique_ptr<ScanLoop> loop;
};

TEST_F(ScanRetryTest, UnchangedPixelsAreSentAgainAsTheyWereWithoutAGrab) {
    desktop->offer_watches(true);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    const std::vector<std::string> bodies = after(3);
    ASSERT_FALSE(bodies[0].empty());
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(bodies[2], bodies[0]);
    EXPECT_EQ(desktop->grab_count(), 1) << "only the first scan grabbed";

    // Each retry says what the first attempt said.
    ASSERT_TRUE(log->wait_for(kFailed, 3));
    const std::vector<std::string> messages = log->messages();
    for (std::size_t i = 1; i + 2 < messages.size() && i < 9; i += 3) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i], kChanged);
        EXPECT_EQ(messages[i + 1], kRaw);
        EXPECT_EQ(messages[i + 2], kFailed);
    }

    // The endpoint back: the same bytes succeed and the picture becomes the baseline.
    server.set_reply(ServerReply{});
    ASSERT_TRUE(log->wait_for("✅自动上传成功 http://127.0.0.1/ok"));
    ASSERT_TRUE(log->wait_for("画面变化小于阈值8，跳过自动上传"));
    EXPECT_EQ(sent().back(), bodies[0]);
    EXPECT_EQ(desktop->grab_count(), 1);
    const std::optional<Picture> shown = capture_screen(*desktop, *state);
    ASSERT_TRUE(shown);
    EXPECT_EQ(state->last_hash.get(), average_hash(*shown));
}

TEST_F(ScanRetryTest, AnythingTheBytesAreMadeFromMakesThemAnew) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool same_bytes;
    };
    const Case cases[] = {
        {"a drawing in the area",
         [&] {
             desktop->draw(Rect{0, 100, 40, 30}, Rgb{0, 0, 255});
         },
         false},
        {"the quality", [&] { state->quality_var.set(60); }, false},
        {"the area",
         [&] {
             state->crop_area.set(Rect{10, 20, kSide - 10, kSide - 20});
         },
         false},
        {"the paint-over setting", [&] { state->hide_cursor_var.set(false); }, false},
        // A pause lets go of the bytes; the same pixels make the same bytes.
        {"a pause and a new start",
         [&] {
             loop->toggle_run();
             loop->toggle_run();
         },
         true},
    };
    desktop->offer_watches(true);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    std::string before = after(2).back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int grabs_before = desktop->grab_count();
        c.change();
        // One attempt may have been under way; the two after it are of the new state.
        std::vector<std::string> bodies = after(3);
        const std::string now = bodies.back();
        EXPECT_EQ(bodies[bodies.size() - 2], now);
        EXPECT_EQ(now == before, c.same_bytes);
        EXPECT_GT(desktop->grab_count(), grabs_before);
        // The retries of the new bytes grab nothing.
        const int grabs = desktop->grab_count();
        bodies = after(2);
        EXPECT_EQ(bodies.back(), now);
        EXPECT_EQ(desktop->grab_count(), grabs);
        before = now;
    }
}

TEST_F(ScanRetryTest, WhereChangesCannotBeToldAnEqualPictureSendsTheSameBytes) {
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    std::vector<std::string> bodies = after(3);
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(bodies[2], bodies[0]);
    EXPECT_GE(desktop->grab_count(), 3) << "every scan grabs";

    desktop->set_picture(slide(20));
    bodies = after(3);
    EXPECT_NE(bodies.back(), bodies[0]);
    EXPECT_EQ(bodies[bodies.size() - 2], bodies.back());

    // Back to the first picture: the bytes of that picture again.
    desktop->set_picture(slide(kSide / 2));
    bodies = after(3);
    EXPECT_EQ(bodies.back(), bodies[0]);
}

}  // namespace
}  // namespace quillmere
