#include "engine/scan_loop.h"

#include <algorithm>
#include <atomic>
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
#include "engine/manual_upload.h"
#include "engine/memory.h"
#include "engine/reply_text.h"
#include "engine/session_hold.h"
#include "engine/settle.h"
#include "engine/upload_retry.h"

namespace quillmere {

struct ScanLoop::Shared {
    Shared(std::shared_ptr<AppState> state_in, std::shared_ptr<Desktop> desktop_in,
           std::shared_ptr<const UploadClient> uploader_in, PreviewSink preview_in,
           SettleTiming settle_timing)
        : state(std::move(state_in)),
          desktop(std::move(desktop_in)),
          uploader(std::move(uploader_in)),
          preview(std::move(preview_in)),
          settle(settle_timing) {}

    std::shared_ptr<AppState> state;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<const UploadClient> uploader;

    // Guards the fields below and the writes of is_running, so that a loop waiting on
    // `changed` cannot miss a pause or a new start.
    std::mutex mutex;
    std::condition_variable changed;
    // Whether monitoring is on; read without the lock by the UI thread.
    std::atomic<bool> is_running{false};
    // Each start takes the next token; a loop whose token is no longer current ends.
    std::uint64_t current_start = 0;
    // True while a loop runs scans; a newer loop waits until the older one has ended.
    bool loop_active = false;
    // Set when the preview came into view or changed size: the loop makes a picture at once.
    bool preview_wanted = false;

    // Takes the preview's box from any thread; the rest of it is the loop's.
    PreviewFeed preview;
    // Used by the one loop that runs scans (handed from loop to loop under the mutex).
    ScanCapture capture;
    // The hash of the newest capture, kept up to date from its new rows; none before one.
    RowHash row_hash;
    std::optional<AverageHash> capture_hash;
    // Counts new pictures, whole or in part, for the preview (PreviewFeed::Capture).
    std::uint64_t capture_number = 0;
    // The bytes of the last automatic upload while it has not succeeded.
    UploadRetry retry;
    // Holds a change back until its picture stops moving.
    SettleGate settle;
    RowPrints prints;

    bool ended(std::uint64_t token) const { return token != current_start || !is_running; }

    void set_running(bool running, std::uint64_t* token = nullptr) {
        {
            std::lock_guard lock(mutex);
            is_running = running;
            if (token != nullptr) {
                *token = ++current_start;
            }
        }
        changed.notify_all();
    }

    // Body of the scan thread started with token.
    void scan_loop(std::uint64_t token) {
        // Nothing may escape a detached thread: it would end the process.
        try {
            if (!take_loop_slot(token)) {
                return;
            }
        } catch (...) {
            // Only the lock can fail here, and then this start never ran a scan: the button
            // shows it as on, and the next press pauses it as usual.
            return;
        }
        try {
            run_scans(token);
        } catch (...) {
            // Scans catch and log their own errors; what is left comes from the lock or the
            // sleep between scans, and the loop ends as if paused.
        }
        let_go_of_buffers();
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
        SessionHold session(desktop->session(), *state);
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
                if (!session.screen_hidden()) {
                    scan(token, interval, threshold);
                }
            } catch (...) {
                state->log("扫描循环异常：" + describe(std::current_exception()));
            }
            capture.end_scan();
            sleep_between_scans(token, interval);
        }
    }

    // A pause or a new start ends the sleep early: no further scan of this loop would run
    // anyway. A preview coming into view is served meanwhile.
    void sleep_between_scans(std::uint64_t token, double interval) {
        const auto wake = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(interval));
        std::unique_lock lock(mutex);
        while (changed.wait_until(lock, wake, [&] { return ended(token) || preview_wanted; }) &&
               !ended(token)) {
            preview_wanted = false;
            lock.unlock();
            try {
                update_preview(false);
            } catch (...) {
                // The preview is cosmetic; the next scan tries again.
            }
            capture.end_scan();
            lock.lock();
        }
    }

    // Sleeps for a while inside a scan; false when the loop is to end.
    bool rest(std::uint64_t token, std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, pause, [&] { return ended(token); });
    }

    // The newest capture to the preview, when it is due.
    void update_preview(bool even_if_hidden) {
        preview.update({&capture.rows(), capture_number}, even_if_hidden,
                       [this]() -> std::optional<PreviewFeed::Capture> {
                           if (!capture.grab_again(*desktop)) {
                               return std::nullopt;
                           }
                           take_new_capture();
                           return PreviewFeed::Capture{&capture.rows(), capture_number};
                       });
    }

    // Counts the capture's new rows as a new picture and hashes it.
    void take_new_capture() {
        ++capture_number;
        capture_hash = row_hash.update(capture.rows());
    }

    // After the last scan of a loop: what a pause does not need goes back to the system. A
    // hidden preview gets the newest capture first, so that showing the window during the
    // pause shows it.
    void let_go_of_buffers() {
        try {
            update_preview(true);
        } catch (...) {
            // The preview is cosmetic; the window shows the picture it has.
        }
        capture.release();
        retry.clear();
        settle.reset();
        prints.clear();
        capture_hash.reset();
        row_hash = RowHash();
        preview.release();
        return_free_memory();
    }

    // What an upload of the newest capture would be made from.
    UploadRetry::Source upload_source(const UploadRetry::Source& settings) const {
        UploadRetry::Source source = settings;
        source.capture = capture_number;
        return source;
    }

    enum class Settling { settled, moving, stopped };

    // Grabs a change again until two grabs in a row agree or a moving picture is due
    // (settled: the newest capture, whole, goes up now), until this scan's time is up
    // (moving), or until the loop ends or a grab fails (stopped).
    Settling settle_change(std::uint64_t token, double interval) {
        using Clock = SettleGate::Clock;
        const Clock::time_point deadline =
            Clock::now() +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
        settle.change_seen(Clock::now());
        bool agrees = prints.update(capture.rows());
        for (;;) {
            switch (settle.after_grab(agrees, Clock::now(), deadline)) {
                case SettleGate::Step::upload:
                    return Settling::settled;
                case SettleGate::Step::wait:
                    return Settling::moving;
                case SettleGate::Step::grab_again:
                    break;
            }
            if (!rest(token, settle.timing().regrab)) {
                return Settling::stopped;
            }
            // Where the desktop tells changes, nothing drawn is agreement without a grab.
            agrees = capture.known_unchanged(*desktop, *state);
            if (!agrees) {
                if (!capture.capture_whole(*desktop, *state)) {
                    return Settling::stopped;
                }
                take_new_capture();
                agrees = prints.update(capture.rows());
            }
        }
    }

    void scan(std::uint64_t token, double interval, int threshold) {
        const UploadRetry::Source settings{0, state->crop_area.get(), state->hide_cursor(),
                                           state->quality()};
        std::optional<CaptureKind> kind =
            capture.capture(*desktop, *state, preview.context_rows(capture.rows().size()));
        if (!kind) {
            return;
        }
        if (*kind != CaptureKind::reused) {
            take_new_capture();
        }
        // Compared with the baseline as it is after the capture.
        const std::optional<AverageHash> baseline = state->last_hash.get();
        bool changed = is_image_changed(*capture_hash, baseline, threshold);
        const std::vector<std::uint8_t>* webp =
            changed ? retry.bytes_for(upload_source(settings), capture.rows()) : nullptr;
        // An upload sends the whole area: grabbed now, it is this scan's picture. A retry of
        // unchanged pixels has it already, encoded, and settled before it was kept.
        if (changed && webp == nullptr) {
            if (!capture.rows().whole()) {
                if (!capture.capture_whole(*desktop, *state)) {
                    return;
                }
                take_new_capture();
            }
            const Settling settling = settle_change(token, interval);
            if (settling == Settling::moving) {
                update_preview(false);
                state->log("画面仍在变化，等待稳定后再上传");
            }
            if (settling != Settling::settled) {
                return;
            }
            changed = is_image_changed(*capture_hash, baseline, threshold);
        }
        const AverageHash hash = *capture_hash;
        // Posted before anything is logged.
        update_preview(false);
        if (!changed) {
            retry.clear();
            settle.reset();
            prints.clear();
            state->log("画面变化小于阈值" + std::to_string(threshold) + "，跳过自动上传");
            return;
        }
        state->log("画面变化超过阈值" + std::to_string(threshold) + "，执行自动上传");
        if (webp == nullptr) {
            const Picture& picture = capture.rows().picture();
            webp = &retry.keep(upload_source(settings),
                               UploadClient::encode_for_upload(picture, settings.quality),
                               capture.watched() ? nullptr : &picture);
        }
        const UploadReply reply = uploader->post_webp(*webp);
        if (!reply.is_object()) {
            throw std::runtime_error("接口返回的不是JSON对象：" +
                                     shorten_for_log(render_reply(reply)));
        }
        if (is_upload_success(reply)) {
            state->log("✅自动上传成功 " + shorten_for_log(reply_url(reply)));
            state->last_hash.set(hash);
            retry.clear();
        } else {
            state->log("⚠️自动上传失败，不更新基准哈希：" +
                       shorten_for_log(render_reply(reply)));
        }
    }
};

ScanLoop::ScanLoop(std::shared_ptr<AppState> state, std::shared_ptr<Desktop> desktop,
                   std::shared_ptr<const UploadClient> uploader, PreviewSink preview,
                   SettleTiming settle_timing)
    : shared_(std::make_shared<Shared>(std::move(state), std::move(desktop), std::move(uploader),
                                       std::move(preview), settle_timing)) {}

ScanLoop::~ScanLoop() {
    stop();
}

ToggleResult ScanLoop::toggle_run() {
    AppState& state = *shared_->state;
    if (shared_->is_running) {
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

ManualResult ScanLoop::manual_upload() {
    if (!shared_->is_running) {
        return ManualResult::not_running;
    }
    upload_now(*shared_->state, *shared_->desktop, *shared_->uploader);
    return ManualResult::done;
}

bool ScanLoop::is_running() const {
    return shared_->is_running;
}

void ScanLoop::set_preview_box(Size bounds, bool visible) {
    if (!shared_->preview.set_box(bounds, visible)) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->preview_wanted = true;
    }
    shared_->changed.notify_all();
}

void ScanLoop::stop() {
    shared_->set_running(false);
}

}  // namespace quillmere
