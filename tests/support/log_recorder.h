#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app_state.h"

namespace quillmere::testing {

// Collects the run log of an AppState, from any thread, for tests to read and wait on.
class LogRecorder {
  public:
    // Installs a sink on state that feeds this recorder; the sink keeps the recorder alive.
    static std::shared_ptr<LogRecorder> attach(AppState& state) {
        auto recorder = std::make_shared<LogRecorder>();
        state.set_log_sink([recorder](std::string line) { recorder->add(std::move(line)); });
        return recorder;
    }

    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }

    // The lines as handed to the sink, "[time] msg".
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The messages: each line without its "[time] " stamp.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            const std::size_t end = line.find("] ");
            result.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return result;
    }

    // Waits until done(messages()) holds; false when the time-out passes first.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::size_t seen = lines_.size();
            lock.unlock();
            if (done(messages())) {
                return true;
            }
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return lines_.size() != seen; })) {
                lock.unlock();
                return done(messages());
            }
        }
    }

    // Waits until message has been logged at least count times.
    bool wait_for(const std::string& message, int count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return wait_until(
            [&](const std::vector<std::string>& messages) {
                return std::count(messages.begin(), messages.end(), message) >= count;
            },
            timeout);
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace quillmere::testing
