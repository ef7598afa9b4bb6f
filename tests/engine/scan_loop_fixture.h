#pragma once
// The scan loop under test: a fake desktop showing slides, a real HTTP server on 127.0.0.1 and
// the previews and log lines the scan loop hands out.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/change_detector.h"
#include "engine/scan_loop.h"
#include "engine/upload_client.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace quillmere::testing {

using namespace std::chrono_literals;

inline constexpr int kSide = 160;
// The scan interval the fixture sets: the shortest a user can choose.
inline constexpr std::chrono::milliseconds kScanInterval{200};

// Whether a preview is picture at its own size, pixel for pixel.
inline ::testing::AssertionResult shows(const ScreenPicture& preview, const Picture& picture) {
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
inline const std::string kStarted = "=====监控启动=====";
inline const std::string kPaused = "=====监控暂停=====";
inline const std::string kChanged8 = "画面变化超过阈值8，执行自动上传";
inline const std::string kUnchanged8 = "画面变化小于阈值8，跳过自动上传";
inline const std::string kAutoSuccess = "✅自动上传成功 http://127.0.0.1/ok";

// The top rows of white, the rest black: each further row of the 16-row hash grid that is
// white changes 16 bits of the hash.
inline Picture slide(int white_rows) {
    Picture picture(kSide, kSide);
    picture.fill(Rect{0, 0, kSide, white_rows * kSide / HASH_SIZE}, Rgb{255, 255, 255});
    return picture;
}

inline std::size_t count_of(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

inline ServerReply answer(std::string body, std::string content_type = "application/json") {
    ServerReply reply;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

inline bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// True once message follows the count-th occurrence of marker.
inline bool logged_after(const std::vector<std::string>& messages, const std::string& marker,
                         int count, const std::string& message) {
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

class ScanLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        error_page_dir = pages.path();
        state->crop_area.set(Rect{0, 0, kSide, kSide});
        state->interval_var.set(std::chrono::duration<double>(kScanInterval).count());
        state->url_var.set(server.url());
        uploader = std::make_shared<UploadClient>(*state, UploadOptions{2s, error_page_dir, {}});
        make_loop();
    }

    void TearDown() override {
        gate->open();
        loop.reset();
    }

    void make_loop() {
        {
            std::lock_guard lock(preview_mutex);
            last_handed = nullptr;
        }
        loop = std::make_unique<ScanLoop>(state, desktop, uploader, [this](PreviewUpdate update) {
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
        loop->set_preview_box(Size{kSide, kSide}, true);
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

    // Ends the scan loop and waits until no thread holds the desktop any more.
    bool wait_for_loops_to_end() {
        loop.reset();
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
    // The last preview the scan loop made handed over, which the next one follows.
    const ScreenPicture* last_handed = nullptr;
    std::unique_ptr<ScanLoop> loop;
};

}  // namespace quillmere::testing
