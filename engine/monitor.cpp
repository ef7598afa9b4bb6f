#include "engine/monitor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "engine/change_detector.h"
#include "engine/reply_text.h"

namespace quillmere {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace

struct Monitor::Shared {
    Shared(std::shared_ptr<AppState> state_in, std::shared_ptr<Desktop> desktop_in,
           std::shared_ptr<const UploadClient> uploader_in, PreviewSink preview_in)
        : state(std::move(state_in)),
          desktop(std::move(desktop_in)),
          uploader(std::move(uploader_in)),
          preview(std::move(preview_in)) {}

    std::shared_ptr<AppState> state;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<const UploadClient> uploader;
    PreviewSink preview;

    // Guards the two fields below and the writes of state->is_running, so that a loop
    // waiting on `changed` cannot miss a pause or a new start.
    std::mutex mutex;
    std::condition_variable changed;
    // Each start takes the next token; a loop whose token is no longer current ends.
    std::uint64_t current_start = 0;
    // True while a loop runs scans; a newer loop waits until the older one has ended.
    bool loop_active = false;

    bool ended(std::uint64_t token) const { return token != current_start || !state->is_running; }

    void set_running(bool running, std::uint64_t* token = nullptr) {
        {
            std::lock_guard lock(mutex);
            state->is_running = running;
            if (token != nullptr) {
                *token = ++current_start;
            }
        }
        changed.notify_all();
    }

    // Body of the monitor thread started with token.
    void scan_loop(std::uint64_t token) {
        // Nothing may escape a detached thread: it would end the process.
        try {
            if (!take_loop_slot(token)) {
                return;
            }
        } catch (...) {
            return;
        }
        try {
            run_scans(token);
        } catch (...) {
        }
        {
            std::lock_guard lock(mutex);
            loop_active = false;
        }
        changed.notify_all();
    }

  private:
    // Waits while an older loop finishes its last scan; false when this start was
    // superseded or paused meanwhile.
    bool take_loop_slot(std::uint64_t token) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !loop_active || ended(token); });
        if (ended(token)) {
            return false;
        }
        loop_active = true;
        return true;
    }

    void run_scans(std::uint64_t token) {
        state->last_hash.set(std::nullopt);
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (ended(token)) {
                    return;
                }
            }
            const double interval = state->interval();
            const int threshold = state->sensitivity();
            try {
                scan(threshold);
            } catch (...) {
                state->log("扫描循环异常：" + describe(std::current_exception()));
            }
            // A pause or a new start ends the sleep early: no further scan of this loop
            // would run anyway.
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::duration<double>(interval),
                             [&] { return ended(token); });
        }
    }

    void scan(int threshold) {
        std::optional<Picture> picture = capture_screen(*desktop, *state);
        if (!picture) {
            return;
        }
        // Hashed before the preview gets it, so that an unchanged picture, the usual case,
        // is handed over without a copy; the preview is posted before anything is logged.
        const AverageHash hash = average_hash(*picture);
        const bool changed = is_image_changed(hash, state->last_hash.get(), threshold);
        if (preview) {
            preview(changed ? Picture(*picture) : std::move(*picture));
        }
        if (!changed) {
            state->log("画面变化小于阈值" + std::to_string(threshold) + "，跳过自动上传");
            return;
        }
        state->log("画面变化超过阈值" + std::to_string(threshold) + "，执行自动上传");
        const UploadReply reply = uploader->upload_webp(*picture);
        if (!reply.is_object()) {
            throw std::runtime_error("接口返回的不是JSON对象：" +
                                     shorten_for_log(render_reply(reply)));
        }
        if (is_upload_success(reply)) {
            state->log("✅自动上传成功 " + shorten_for_log(reply_url(reply)));
            state->last_hash.set(hash);
        } else {
            state->log("⚠️自动上传失败，不更新基准哈希：" +
                       shorten_for_log(render_reply(reply)));
        }
    }
};

Monitor::Monitor(std::shared_ptr<AppState> state, std::shared_ptr<Desktop> desktop,
                 std::shared_ptr<const UploadClient> uploader, PreviewSink preview)
    : shared_(std::make_shared<Shared>(std::move(state), std::move(desktop), std::move(uploader),
                                       std::move(preview))) {}

Monitor::~Monitor() {
    stop();
}

ToggleResult Monitor::toggle_run() {
    AppState& state = *shared_->state;
    if (state.is_running) {
        shared_->set_running(false);
        state.log("=====监控暂停=====");
        return ToggleResult::paused;
    }
    if (state.url().empty()) {
        return ToggleResult::missing_url;
    }
    std::uint64_t token = 0;
    shared_->set_running(true, &token);
    state.last_hash.set(std::nullopt);
    state.log("=====监控启动=====");
    try {
        std::thread([shared = shared_, token] { shared->scan_loop(token); }).detach();
    } catch (...) {
        // No thread, no monitoring: show it as off rather than pretend it runs.
        shared_->set_running(false);
        state.log("扫描循环异常：" + describe(std::current_exception()));
        return ToggleResult::paused;
    }
    return ToggleResult::started;
}

ManualResult Monitor::manual_upload() {
    AppState& state = *shared_->state;
    if (!state.is_running) {
        return ManualResult::not_running;
    }
    // This runs on the UI thread: an escaping error would end the program.
    try {
        const std::optional<Picture> picture = capture_screen(*shared_->desktop, state);
        if (!picture) {
            state.log("手动上传失败：截图获取为空");
            return ManualResult::done;
        }
        state.log("手动触发上传");
        const UploadReply reply = shared_->uploader->upload_webp(*picture);
        if (is_upload_success(reply)) {
            state.log("✅手动上传成功 " + shorten_for_log(reply_url(reply)));
            state.last_hash.set(average_hash(*picture));
        } else {
            state.log("⚠️手动上传结果：" + shorten_for_log(render_reply(reply)));
        }
    } catch (...) {
        state.log("⚠️手动上传结果：" + describe(std::current_exception()));
    }
    return ManualResult::done;
}

bool Monitor::is_running() const {
    return shared_->state->is_running;
}

void Monitor::stop() {
    shared_->set_running(false);
}

}  // namespace quillmere
