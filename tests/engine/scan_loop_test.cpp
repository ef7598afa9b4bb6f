#include "engine/scan_loop.h"

#include <atomic>
#include <random>
#include <set>

#include "tests/engine/scan_loop_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST_F(ScanLoopTest, StartingWithoutAnAddressWarnsAndChangesNothing) {
    for (const char* address : {"", "   \t "}) {
        SCOPED_TRACE(address);
        state->url_var.set(address);
        EXPECT_EQ(loop->toggle_run(), ToggleResult::missing_url);
        EXPECT_FALSE(loop->is_running());
    }
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(desktop->grab_count(), 0);
}

TEST_F(ScanLoopTest, TheFirstScanUploadsAndAnUnchangedPictureIsThenSkipped) {
    desktop->set_picture(Picture(kSide, kSide));  // uniform: its hash is all zeros

    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    EXPECT_TRUE(loop->is_running());
    ASSERT_TRUE(log->wait_for(kUnchanged8, 2));

    const std::vector<std::string> messages = log->messages();
    ASSERT_GE(messages.size(), 6U);
    EXPECT_EQ(messages[0], kStarted);
    EXPECT_EQ(messages[1], kChanged8);
    EXPECT_TRUE(starts_with(messages[2], "接口原始返回：")) << messages[2];
    EXPECT_EQ(messages[3], kAutoSuccess);
    EXPECT_EQ(messages[4], kUnchanged8);
    EXPECT_EQ(count_of(messages, kChanged8), 1U);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    ASSERT_EQ(requests[0].parts.size(), 1U);
    EXPECT_EQ(requests[0].parts[0].name, "data");
    EXPECT_EQ(requests[0].parts[0].filename, "screen.webp");

    // Every scan grabbed, but the later ones looked like the first: nothing to show anew.
    std::lock_guard lock(preview_mutex);
    ASSERT_EQ(previews.size(), 1U);
    EXPECT_TRUE(shows(previews[0], Picture(kSide, kSide)));
}

TEST_F(ScanLoopTest, ASuccessfulUploadMovesTheBaseline) {
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kUnchanged8));
    ASSERT_EQ(state->last_hash.get(), average_hash(slide(8)));

    desktop->set_picture(slide(2));
    // The baseline is set after the success line; the next scan comes after that.
    ASSERT_TRUE(log->wait_until(
        [](const auto& messages) { return logged_after(messages, kAutoSuccess, 2, kUnchanged8); }));

    EXPECT_EQ(state->last_hash.get(), average_hash(slide(2)));
    EXPECT_EQ(server.requests().size(), 2U);
}

struct FailedUpload {
    const char* name;
    ServerReply reply;
    bool server_reachable;
    std::string failure_prefix;
};

void PrintTo(const FailedUpload& c, std::ostream* os) {
    *os << c.name;
}

class FailedUploadTest : public ScanLoopTest, public ::testing::WithParamInterface<FailedUpload> {};

TEST_P(FailedUploadTest, KeepsTheBaselineSoTheNextScanUploadsAgain) {
    const FailedUpload& c = GetParam();
    server.set_reply(c.reply);
    if (!c.server_reachable) {
        state->url_var.set("http://127.0.0.1:" + std::to_string(testing::unused_local_port()) +
                           "/upload");
    }
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    const auto failures = [&](const std::vector<std::string>& messages) {
        return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return starts_with(m, c.failure_prefix);
        });
    };
    ASSERT_TRUE(log->wait_until([&](const auto& messages) { return failures(messages) >= 2; }))
        << ::testing::PrintToString(log->messages());
    EXPECT_EQ(count_of(log->messages(), kUnchanged8), 0U);
    EXPECT_FALSE(state->last_hash.get().has_value());

    // The address is read at each upload; the baseline moves with the first success.
    server.set_reply(ServerReply{});
    state->url_var.set(server.url());
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    ASSERT_TRUE(log->wait_for(kUnchanged8));
    EXPECT_EQ(state->last_hash.get(), average_hash(slide(8)));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FailedUploadTest,
    ::testing::Values(
        FailedUpload{
            "CodeOtherThanZero", answer(R"({"code": 1, "msg": "busy"})"), true,
            "⚠️自动上传失败，不更新基准哈希：{'code': 1, 'msg': 'busy'}"},
        FailedUpload{"NoCode", answer(R"({"msg": "what"})"), true,
                     "⚠️自动上传失败，不更新基准哈希：{'msg': 'what'}"},
        FailedUpload{"NotJson", answer("<html>oops</html>", "text/html"), true,
                     "⚠️自动上传失败，不更新基准哈希：{'code': 998, 'msg': "
                     "'非JSON返回：<html>oops</html>'}"},
        FailedUpload{"NoServer", ServerReply{}, false,
                     "⚠️自动上传失败，不更新基准哈希：{'code': 999, 'msg': "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanLoopTest, ASliderChangeReachesTheNextScan) {
    const int distance = hash_distance(average_hash(slide(8)), average_hash(slide(9)));
    ASSERT_GT(distance, 10);
    ASSERT_LE(distance, 20);
    state->sensitivity_var.set(20.9);

    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    const std::size_t before = log->messages().size();
    desktop->set_picture(slide(9));
    // The second scan line from here on comes from a scan that grabbed the new picture.
    ASSERT_TRUE(log->wait_until([&](const std::vector<std::string>& messages) {
        return count_of({messages.begin() + static_cast<long>(before), messages.end()},
                        "画面变化小于阈值20，跳过自动上传") >= 2;
    }));
    EXPECT_EQ(server.requests().size(), 1U);

    state->sensitivity_var.set(10.0);
    ASSERT_TRUE(log->wait_for("画面变化超过阈值10，执行自动上传"));
    ASSERT_TRUE(log->wait_for("画面变化小于阈值10，跳过自动上传"));
    EXPECT_EQ(state->last_hash.get(), average_hash(slide(9)));
}

TEST_F(ScanLoopTest, PausingDuringAnUploadLogsItsResultAndStartsNoFurtherScan) {
    ServerReply slow;
    slow.delay = 500ms;
    server.set_reply(slow);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    EXPECT_EQ(loop->toggle_run(), ToggleResult::paused);
    EXPECT_FALSE(loop->is_running());
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    ASSERT_TRUE(wait_for_loops_to_end());

    const std::vector<std::string> messages = log->messages();
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(messages[0], kStarted);
    EXPECT_EQ(messages[1], kChanged8);
    EXPECT_EQ(messages[2], kPaused);
    EXPECT_EQ(messages[4], kAutoSuccess);
    // The scan's grab and the one that found the picture still.
    EXPECT_EQ(desktop->grab_count(), 2);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(ScanLoopTest, AStartRightAfterAPauseDuringAnUploadBeginsWithoutABaseline) {
    ServerReply slow;
    slow.delay = 500ms;
    server.set_reply(slow);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    ASSERT_EQ(loop->toggle_run(), ToggleResult::paused);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);

    // The old loop's success sets a baseline after the start cleared it; the new loop
    // clears it again, so its first scan uploads the same picture.
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    server.set_reply(ServerReply{});
    ASSERT_TRUE(log->wait_for(kChanged8, 2));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    const std::vector<std::string> messages = log->messages();
    const auto first_success = std::find(messages.begin(), messages.end(), kAutoSuccess);
    const auto next_scan = std::find_if(first_success, messages.end(), [](const std::string& m) {
        return m == kChanged8 || m == kUnchanged8;
    });
    ASSERT_NE(next_scan, messages.end());
    EXPECT_EQ(*next_scan, kChanged8);
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_F(ScanLoopTest, QuittingDuringAnUploadNeitherWaitsNorBreaksTheLoop) {
    ServerReply slow;
    slow.delay = 300ms;
    server.set_reply(slow);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    // What the window owned goes away; the loop keeps what it uses.
    loop.reset();
    uploader.reset();
    state.reset();
    EXPECT_FALSE(log->wait_for(kAutoSuccess, 1, 0ms));

    ASSERT_TRUE(wait_for_loops_to_end());
    EXPECT_EQ(log->messages().back(), kAutoSuccess);
    // The scan's grab and the one that found the picture still.
    EXPECT_EQ(desktop->grab_count(), 2);
}

TEST_F(ScanLoopTest, AnErrorInAScanIsLoggedAndTheLoopGoesOn) {
    std::atomic<int> previews_seen{0};
    loop = std::make_unique<ScanLoop>(state, desktop, uploader, [&previews_seen](PreviewUpdate) {
        if (previews_seen++ == 0) {
            throw std::runtime_error("preview broke");
        }
    });
    loop->set_preview_box(Size{kSide, kSide}, true);

    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    loop.reset();

    const std::vector<std::string> messages = log->messages();
    ASSERT_GE(messages.size(), 5U);
    EXPECT_EQ(messages[1], "扫描循环异常：preview broke");
    EXPECT_EQ(messages[2], kChanged8);
}

TEST_F(ScanLoopTest, AReplyThatIsNotAnObjectIsAScanError) {
    server.set_reply(answer("[1, 2]"));
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    const std::string error = "扫描循环异常：接口返回的不是JSON对象：[1, 2]";
    ASSERT_TRUE(log->wait_for(error, 2));
    EXPECT_FALSE(state->last_hash.get().has_value());
    EXPECT_EQ(count_of(log->messages(), kChanged8), 2U);
}

TEST_F(ScanLoopTest, RepliesAndUrlsInLogLinesAreCutAt300CharactersWithAnEllipsis) {
    const std::string url_300 = "http://x/" + std::string(291, 'u');
    const std::string url_400 = url_300 + std::string(100, 'v');
    const std::string msg_400(400, 'a');
    struct Case {
        const char* name;
        std::string body;
        std::string auto_line;
        std::string manual_line;
    };
    const std::vector<Case> cases = {
        {"url of 300 characters is whole", R"({"code": 0, "url": ")" + url_300 + R"("})",
         "✅自动上传成功 " + url_300, "✅手动上传成功 " + url_300},
        {"longer url", R"({"code": 0, "url": ")" + url_400 + R"("})",
         "✅自动上传成功 " + url_300 + "…", "✅手动上传成功 " + url_300 + "…"},
        {"failure reply", R"({"code": 1, "msg": ")" + msg_400 + R"("})",
         "⚠️自动上传失败，不更新基准哈希：{'code': 1, 'msg': '" +
             std::string(280, 'a') + "…",
         "⚠️手动上传结果：{'code': 1, 'msg': '" + std::string(280, 'a') + "…"},
        {"reply not an object", R"([")" + msg_400 + R"("])",
         "扫描循环异常：接口返回的不是JSON对象：['" + std::string(298, 'a') + "…",
         "⚠️手动上传结果：['" + std::string(298, 'a') + "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reply(answer(c.body));
        ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
        ASSERT_TRUE(log->wait_for(c.auto_line)) << ::testing::PrintToString(log->messages());
        EXPECT_EQ(loop->manual_upload(), ManualResult::done);
        EXPECT_TRUE(log->wait_for(c.manual_line, 1, 0s))
            << ::testing::PrintToString(log->messages());
        ASSERT_TRUE(wait_for_loops_to_end());
        make_loop();
    }
}

TEST_F(ScanLoopTest, AFailedCaptureIsLoggedOnceAScanAndUploadsNothing) {
    desktop->fail_grabs("display gone");
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for("截图异常：display gone", 2));
    loop.reset();

    const std::vector<std::string> messages = log->messages();
    for (std::size_t i = 1; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i], "截图异常：display gone");
    }
    EXPECT_TRUE(server.requests().empty());
    std::lock_guard lock(preview_mutex);
    EXPECT_TRUE(previews.empty());
}

// Records which loop thread is inside a scan: from its grab to the line that ends the scan.
class ScanTracker {
  public:
    static int thread_serial() {
        static std::atomic<int> next{0};
        thread_local const int serial = next++;
        return serial;
    }
    void scan_begins() {
        std::lock_guard lock(mutex_);
        const int me = thread_serial();
        if (std::any_of(active_.begin(), active_.end(), [me](int other) { return other != me; })) {
            ++overlaps_;
        }
        active_.insert(me);
        loops_.insert(me);
    }
    void logged(const std::string& line) {
        for (const char* ending : {"✅自动上传成功", "⚠️自动上传失败", "画面变化小于阈值",
                                   "扫描循环异常", "截图异常"}) {
            if (line.find(ending) != std::string::npos) {
                std::lock_guard lock(mutex_);
                active_.erase(thread_serial());
                return;
            }
        }
    }
    int overlaps() const {
        std::lock_guard lock(mutex_);
        return overlaps_;
    }
    std::size_t loops() const {
        std::lock_guard lock(mutex_);
        return loops_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::set<int> active_;
    std::set<int> loops_;
    int overlaps_ = 0;
};

TEST_F(ScanLoopTest, RapidStartsAndPausesNeverRunTwoLoopsAtOnce) {
    auto tracker = std::make_shared<ScanTracker>();
    state->set_log_sink([tracker, recorder = log](std::string line) {
        tracker->logged(line);
        recorder->add(std::move(line));
    });
    // Every scan is a slow grab that fails: long enough for starts and pauses to land
    // inside it, and without the resize of an upload, which takes most of a second in the
    // sanitizer build and would let only a few loops run.
    desktop->set_grab_hook([tracker] {
        tracker->scan_begins();
        // 0 to 8 ms, spread over the loop threads.
        std::this_thread::sleep_for(
            std::chrono::microseconds(ScanTracker::thread_serial() * 7919 % 8000));
    });
    desktop->fail_grabs("slow display");

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> on_time(0, 15000);
    std::uniform_int_distribution<int> off_time(0, 3000);
    for (int cycle = 0; cycle < 300; ++cycle) {
        ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
        std::this_thread::sleep_for(std::chrono::microseconds(on_time(random)));
        ASSERT_EQ(loop->toggle_run(), ToggleResult::paused);
        std::this_thread::sleep_for(std::chrono::microseconds(off_time(random)));
    }
    ASSERT_TRUE(wait_for_loops_to_end());

    EXPECT_EQ(tracker->overlaps(), 0);
    EXPECT_GE(tracker->loops(), 10U);
    const std::vector<std::string> messages = log->messages();
    EXPECT_EQ(count_of(messages, kStarted), 300U);
    EXPECT_EQ(count_of(messages, kPaused), 300U);
}

}  // namespace
}  // namespace quillmere
