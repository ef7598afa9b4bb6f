#include "engine/monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/change_detector.h"
#include "engine/upload_client.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktop;
using testing::HttpTestServer;
using testing::LogRecorder;
using testing::ServerReply;

constexpr int kSide = 160;

// Whether a preview is picture at its own size, pixel for pixel.
::testing::AssertionResult shows(const ScreenPicture& preview, const Picture& picture) {
    if (preview.size() != picture.size()) {
        return ::testing::AssertionFailure()
               << "preview " << preview.width() << "x" << preview.height();
    }
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = picture.pixel(x, y);
            const std::uint32_t expected = 0xff000000U | c.r << 16 | c.g << 8 | c.b;
            if (preview.row(y)[x] != expected) {
                return ::testing::AssertionFailure() << "differs at " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}
const std::string kStarted = "=====监控启动=====";
const std::string kPaused = "=====监控暂停=====";
const std::string kChanged8 = "画面变化超过阈值8，执行自动上传";
const std::string kUnchanged8 = "画面变化小于阈值8，跳过自动上传";
const std::string kAutoSuccess = "✅自动上传成功 http://127.0.0.1/ok";

// The top rows of white, the rest black: each further row of the 16-row hash grid that is
// white changes 16 bits of the hash.
Picture slide(int white_rows) {
    Picture picture(kSide, kSide);
    picture.fill(Rect{0, 0, kSide, white_rows * kSide / HASH_SIZE}, Rgb{255, 255, 255});
    return picture;
}

std::size_t count_of(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

ServerReply answer(std::string body, std::string content_type = "application/json") {
    ServerReply reply;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// True once message follows the count-th occurrence of marker.
bool logged_after(const std::vector<std::string>& messages, const std::string& marker, int count,
                  const std::string& message) {
    int seen = 0;
    for (const std::string& m : messages) {
        if (seen >= count && m == message) {
            return true;
        }
        seen += m == marker ? 1 : 0;
    }
    return false;
}

// Grabs from threads other than the test's wait at the gate while it is closed.
class Gate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    bool wait_for_waiter(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        error_page_dir = pages.path();
        state->crop_area.set(Rect{0, 0, kSide, kSide});
        state->interval_var.set(0.2);
        state->url_var.set(server.url());
        uploader = std::make_shared<UploadClient>(*state, UploadOptions{2s, error_page_dir, {}});
        make_monitor();
    }

    void TearDown() override {
        gate->open();
        monitor.reset();
    }

    void make_monitor() {
        {
            std::lock_guard lock(preview_mutex);
            last_handed = nullptr;
        }
        monitor = std::make_unique<Monitor>(state, desktop, uploader, [this](PreviewUpdate update) {
            std::lock_guard lock(preview_mutex);
            const ScreenPicture& picture = *update.picture;
            // Each preview tells the rows in which it differs from the one before.
            if (last_handed == nullptr) {
                EXPECT_EQ(update.follows, nullptr);
            } else {
                EXPECT_EQ(update.follows, last_handed);
                if (previews.back().size() == picture.size()) {
                    EXPECT_EQ(update.changed, testing::rows_differing(previews.back(), picture));
                }
            }
            last_handed = &picture;
            previews.push_back(picture);
        });
        // Large enough for the whole test desktop, so previews are the captures themselves.
        monitor->set_preview_box(Size{kSide, kSide}, true);
    }

    // Holds the loop's next grab (not the test thread's) until the gate opens.
    void hold_loop() {
        gate->close();
        desktop->set_grab_hook([gate = gate, test_thread = std::this_thread::get_id()] {
            if (std::this_thread::get_id() != test_thread) {
                gate->pass();
            }
        });
    }

    // Waits up to two seconds for the first preview.
    bool wait_for_a_preview() {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            {
                std::lock_guard lock(preview_mutex);
                if (!previews.empty()) {
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // Ends the monitor and waits until no thread holds the desktop any more.
    bool wait_for_loops_to_end() {
        monitor.reset();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (desktop.use_count() > 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<LogRecorder> log = LogRecorder::attach(*state);
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(slide(8));
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    HttpTestServer server;
    testing::TempDir pages{"quillmere_monitor"};
    std::filesystem::path error_page_dir;
    std::shared_ptr<UploadClient> uploader;
    std::mutex preview_mutex;
    std::vector<ScreenPicture> previews;
    // The last preview the monitor made handed over, which the next one follows.
    const ScreenPicture* last_handed = nullptr;
    std::unique_ptr<Monitor> monitor;
};

TEST_F(MonitorTest, StartingWithoutAnAddressWarnsAndChangesNothing) {
    for (const char* address : {"", "   \t "}) {
        SCOPED_TRACE(address);
        state->url_var.set(address);
        EXPECT_EQ(monitor->toggle_run(), ToggleResult::missing_url);
        EXPECT_FALSE(monitor->is_running());
        EXPECT_FALSE(state->is_running);
    }
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(desktop->grab_count(), 0);
}

TEST_F(MonitorTest, TheFirstScanUploadsAndAnUnchangedPictureIsThenSkipped) {
    desktop->set_picture(Picture(kSide, kSide));  // uniform: its hash is all zeros

    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    EXPECT_TRUE(monitor->is_running());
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

TEST_F(MonitorTest, ASuccessfulUploadMovesTheBaseline) {
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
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

class FailedUploadTest : public MonitorTest, public ::testing::WithParamInterface<FailedUpload> {};

TEST_P(FailedUploadTest, KeepsTheBaselineSoTheNextScanUploadsAgain) {
    const FailedUpload& c = GetParam();
    server.set_reply(c.reply);
    if (!c.server_reachable) {
        state->url_var.set("http://127.0.0.1:" + std::to_string(testing::unused_local_port()) +
                           "/upload");
    }
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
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

TEST_F(MonitorTest, ASliderChangeReachesTheNextScan) {
    const int distance = hash_distance(average_hash(slide(8)), average_hash(slide(9)));
    ASSERT_GT(distance, 10);
    ASSERT_LE(distance, 20);
    state->sensitivity_var.set(20.9);

    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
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

TEST_F(MonitorTest, ManualUploadWhileOffWarnsAndCapturesNothing) {
    EXPECT_EQ(monitor->manual_upload(), ManualResult::not_running);
    EXPECT_EQ(desktop->grab_count(), 0);
    EXPECT_TRUE(log->lines().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MonitorTest, ManualUploadLogsEveryOutcomeAndNeverThrows) {
    struct Case {
        const char* name;
        ServerReply reply;
        bool grab_fails;
        Rect crop;
        std::vector<std::string> expected;
    };
    const Rect whole{0, 0, kSide, kSide};
    const std::vector<Case> cases = {
        {"success",
         answer(R"({"code": 0, "url": "http://x/1.webp"})"),
         false,
         whole,
         {"手动触发上传", "✅手动上传成功 http://x/1.webp"}},
        {"code other than 0",
         answer(R"({"code": 5, "msg": "no"})"),
         false,
         whole,
         {"手动触发上传", "⚠️手动上传结果：{'code': 5, 'msg': 'no'}"}},
        {"reply not an object",
         answer("[1, 2]"),
         false,
         whole,
         {"手动触发上传", "⚠️手动上传结果：[1, 2]"}},
        {"capture fails",
         {},
         true,
         whole,
         {"截图异常：display gone", "手动上传失败：截图获取为空"}},
    };
    hold_loop();
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(gate->wait_for_waiter(10s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reply(c.reply);
        desktop->fail_grabs(c.grab_fails ? std::optional<std::string>("display gone")
                                         : std::nullopt);
        state->crop_area.set(c.crop);
        const std::size_t before = log->messages().size();

        EXPECT_EQ(monitor->manual_upload(), ManualResult::done);

        const std::vector<std::string> messages = log->messages();
        std::vector<std::string> logged(messages.begin() + static_cast<long>(before),
                                        messages.end());
        logged.erase(
            std::remove_if(logged.begin(), logged.end(),
                           [](const std::string& m) { return starts_with(m, "接口原始返回："); }),
            logged.end());
        EXPECT_EQ(logged, c.expected);
    }
}

TEST_F(MonitorTest, AFailureToResizeInAManualUploadIsLoggedAsItsResult) {
    hold_loop();
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(gate->wait_for_waiter(10s));
    // A desktop that hands back an empty picture leaves the resize nothing to scale.
    desktop->set_grab_result(Picture());

    EXPECT_EQ(monitor->manual_upload(), ManualResult::done);

    const std::vector<std::string> messages = log->messages();
    ASSERT_EQ(messages.size(), 3U) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[1], "手动触发上传");
    EXPECT_TRUE(starts_with(messages[2], "⚠️手动上传结果：")) << messages[2];
    EXPECT_GT(messages[2].size(), std::string("⚠️手动上传结果：").size());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MonitorTest, AfterAManualSuccessAnUnchangedScreenIsBelowTheThreshold) {
    hold_loop();
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    // The loop has cleared the baseline and waits in its first grab.
    ASSERT_TRUE(gate->wait_for_waiter(10s));

    ASSERT_EQ(monitor->manual_upload(), ManualResult::done);
    ASSERT_TRUE(log->wait_for("✅手动上传成功 http://127.0.0.1/ok"));
    gate->open();

    ASSERT_TRUE(log->wait_for(kUnchanged8));
    EXPECT_EQ(count_of(log->messages(), kChanged8), 0U);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(MonitorTest, PausingDuringAnUploadLogsItsResultAndStartsNoFurtherScan) {
    ServerReply slow;
    slow.delay = 500ms;
    server.set_reply(slow);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    EXPECT_EQ(monitor->toggle_run(), ToggleResult::paused);
    EXPECT_FALSE(monitor->is_running());
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    ASSERT_TRUE(wait_for_loops_to_end());

    const std::vector<std::string> messages = log->messages();
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(messages[0], kStarted);
    EXPECT_EQ(messages[1], kChanged8);
    EXPECT_EQ(messages[2], kPaused);
    EXPECT_EQ(messages[4], kAutoSuccess);
    EXPECT_EQ(desktop->grab_count(), 1);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(MonitorTest, AStartRightAfterAPauseDuringAnUploadBeginsWithoutABaseline) {
    ServerReply slow;
    slow.delay = 500ms;
    server.set_reply(slow);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::paused);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);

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

TEST_F(MonitorTest, QuittingDuringAnUploadNeitherWaitsNorBreaksTheLoop) {
    ServerReply slow;
    slow.delay = 300ms;
    server.set_reply(slow);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    // What the window owned goes away; the loop keeps what it uses.
    monitor.reset();
    uploader.reset();
    state.reset();
    EXPECT_FALSE(log->wait_for(kAutoSuccess, 1, 0ms));

    ASSERT_TRUE(wait_for_loops_to_end());
    EXPECT_EQ(log->messages().back(), kAutoSuccess);
    EXPECT_EQ(desktop->grab_count(), 1);
}

TEST_F(MonitorTest, AnErrorInAScanIsLoggedAndTheLoopGoesOn) {
    std::atomic<int> previews_seen{0};
    monitor = std::make_unique<Monitor>(state, desktop, uploader, [&previews_seen](PreviewUpdate) {
        if (previews_seen++ == 0) {
            throw std::runtime_error("preview broke");
        }
    });
    monitor->set_preview_box(Size{kSide, kSide}, true);

    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    monitor.reset();

    const std::vector<std::string> messages = log->messages();
    ASSERT_GE(messages.size(), 5U);
    EXPECT_EQ(messages[1], "扫描循环异常：preview broke");
    EXPECT_EQ(messages[2], kChanged8);
}

TEST_F(MonitorTest, AReplyThatIsNotAnObjectIsAScanError) {
    server.set_reply(answer("[1, 2]"));
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    const std::string error = "扫描循环异常：接口返回的不是JSON对象：[1, 2]";
    ASSERT_TRUE(log->wait_for(error, 2));
    EXPECT_FALSE(state->last_hash.get().has_value());
    EXPECT_EQ(count_of(log->messages(), kChanged8), 2U);
}

TEST_F(MonitorTest, RepliesAndUrlsInLogLinesAreCutAt300CharactersWithAnEllipsis) {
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
        ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
        ASSERT_TRUE(log->wait_for(c.auto_line)) << ::testing::PrintToString(log->messages());
        EXPECT_EQ(monitor->manual_upload(), ManualResult::done);
        EXPECT_TRUE(log->wait_for(c.manual_line, 1, 0s))
            << ::testing::PrintToString(log->messages());
        ASSERT_TRUE(wait_for_loops_to_end());
        make_monitor();
    }
}

TEST_F(MonitorTest, AFailedCaptureIsLoggedOnceAScanAndUploadsNothing) {
    desktop->fail_grabs("display gone");
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for("截图异常：display gone", 2));
    monitor.reset();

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

TEST_F(MonitorTest, RapidStartsAndPausesNeverRunTwoLoopsAtOnce) {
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
        ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
        std::this_thread::sleep_for(std::chrono::microseconds(on_time(random)));
        ASSERT_EQ(monitor->toggle_run(), ToggleResult::paused);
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

namespace quillmere {
namespace {

TEST_F(MonitorTest, ScansOfAnUnchangedDesktopReuseThePictureWithTheSameOutcome) {
    desktop->offer_watches(true);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kUnchanged8, 3));
    // Only the first scan grabbed; the skipped scans said what a grab would have made them say.
    EXPECT_EQ(desktop->grab_count(), 1);
    EXPECT_EQ(server.requests().size(), 1U);

    // The next slide is caught on the next scan and uploaded.
    desktop->set_picture(slide(12));
    ASSERT_TRUE(log->wait_for(kChanged8, 2));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    EXPECT_EQ(server.requests().size(), 2U);
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(shows(previews.back(), slide(12)));
    }

    // A new start forgets the baseline: the kept picture is uploaded again, as a grab would.
    const int grabs = desktop->grab_count();
    monitor->toggle_run();
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 3));
    EXPECT_EQ(server.requests().size(), 3U);
    // The pause let go of the picture, so the new start grabbed once.
    EXPECT_EQ(desktop->grab_count(), grabs + 1);
}

TEST_F(MonitorTest, ADrawingInsideTheAreaIsJudgedFromItsRowsAndAnUploadSendsTheWholeArea) {
    desktop->offer_watches(true);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kUnchanged8));
    int grabs = desktop->grab_count();
    const auto shows_newest = [&](const Picture& expected) {
        std::lock_guard lock(preview_mutex);
        return !previews.empty() && shows(previews.back(), expected);
    };

    // A dot: its rows are grabbed, below the threshold, and the preview shows it.
    const Rect dot{2, kSide - 3, 2, 2};
    Picture dotted = slide(8);
    dotted.fill(dot, Rgb{255, 255, 255});
    int unchanged = static_cast<int>(count_of(log->messages(), kUnchanged8));
    desktop->draw(dot, Rgb{255, 255, 255});
    ASSERT_TRUE(log->wait_for(kUnchanged8, unchanged + 2));
    EXPECT_EQ(desktop->grab_count(), grabs + 1) << "only the dot's rows";
    EXPECT_TRUE(shows_newest(dotted));
    EXPECT_EQ(server.requests().size(), 1U);

    // Rows 8-11 of the hash's grid turn white: over the threshold, so the whole area is
    // grabbed and uploaded, and becomes the baseline.
    grabs = desktop->grab_count();
    const Rect band{0, 8 * kSide / HASH_SIZE, kSide, 4 * kSide / HASH_SIZE};
    desktop->draw(band, Rgb{255, 255, 255});
    Picture next = dotted;
    next.fill(band, Rgb{255, 255, 255});
    // The baseline is set after the success line; the next scan comes after that.
    ASSERT_TRUE(log->wait_until(
        [](const auto& messages) { return logged_after(messages, kAutoSuccess, 2, kUnchanged8); }));
    EXPECT_EQ(count_of(log->messages(), kChanged8), 2U);
    EXPECT_EQ(desktop->grab_count(), grabs + 2) << "the band's rows, then the whole area";
    EXPECT_EQ(state->last_hash.get(), average_hash(next));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(shows_newest(next));
    std::size_t shown = 0;
    {
        std::lock_guard lock(preview_mutex);
        shown = previews.size();
    }

    // Drawn again as it was: its rows grabbed, the same outcome, and no preview anew.
    grabs = desktop->grab_count();
    unchanged = static_cast<int>(count_of(log->messages(), kUnchanged8));
    desktop->draw(band, Rgb{255, 255, 255});
    ASSERT_TRUE(log->wait_for(kUnchanged8, unchanged + 2));
    EXPECT_EQ(desktop->grab_count(), grabs + 1);
    EXPECT_EQ(server.requests().size(), 2U);
    std::lock_guard lock(preview_mutex);
    EXPECT_EQ(previews.size(), shown);
}

TEST_F(MonitorTest, HiddenScansKeepNoPictureAndShowingTheWindowGrabsTheAreaAgain) {
    desktop->offer_watches(true);
    monitor->set_preview_box(Size{kSide, kSide}, false);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    // Scans of the unchanged screen need only the hash.
    ASSERT_TRUE(log->wait_for(kUnchanged8, 3));
    EXPECT_EQ(desktop->grab_count(), 1);

    // Shown: the pixels are gone, so the area is grabbed again and shown at once.
    monitor->set_preview_box(Size{kSide, kSide}, true);
    ASSERT_TRUE(wait_for_a_preview()) << "no preview after showing";
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(shows(previews.back(), slide(8)));
    }
    EXPECT_EQ(desktop->grab_count(), 2);

    // Nothing else changed: the same outcome, and the next slide is caught on the next scan.
    const std::size_t unchanged = count_of(log->messages(), kUnchanged8);
    ASSERT_TRUE(log->wait_for(kUnchanged8, static_cast<int>(unchanged) + 1));
    EXPECT_EQ(server.requests().size(), 1U);
    desktop->set_picture(slide(12));
    ASSERT_TRUE(log->wait_for(kChanged8, 2));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    std::lock_guard lock(preview_mutex);
    EXPECT_TRUE(shows(previews.back(), slide(12)));
}

TEST_F(MonitorTest, PreviewsAreMadeOnlyWhileSeenAndTheNewestFollowsWhenShown) {
    desktop->offer_watches(true);
    state->interval_var.set(3.0);
    monitor->set_preview_box(Size{40, 40}, false);
    ASSERT_EQ(monitor->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    {
        std::lock_guard lock(preview_mutex);
        EXPECT_TRUE(previews.empty());
    }
    // Shown: the newest capture arrives at once, scaled into the box, long before the next
    // scan three seconds later.
    monitor->set_preview_box(Size{40, 30}, true);
    ASSERT_TRUE(wait_for_a_preview()) << "no preview after showing";
    std::lock_guard lock(preview_mutex);
    ASSERT_EQ(previews.size(), 1U);
    EXPECT_EQ(previews[0].size(), (Size{30, 30}));
    EXPECT_EQ(count_of(log->messages(), kUnchanged8), 0U);
}

}  // namespace
}  // namespace quillmere
