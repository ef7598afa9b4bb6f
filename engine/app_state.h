#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/change_detector.h"
#include "engine/picture.h"

namespace quillmere {

inline constexpr Size UPLOAD_SIZE{1270, 760};
inline constexpr double INTERVAL_MIN = 0.2;
inline constexpr double INTERVAL_MAX = 3.0;
inline constexpr int SENSITIVITY_MIN = 5;
inline constexpr int SENSITIVITY_MAX = 30;
inline constexpr int QUALITY_MIN = 60;
inline constexpr int QUALITY_MAX = 97;
inline constexpr int CURSOR_RADIUS = 18;

inline constexpr double INTERVAL_DEFAULT = 2.0;
inline constexpr double SENSITIVITY_DEFAULT = 8;
inline constexpr double QUALITY_DEFAULT = 80;
inline constexpr bool HIDE_CURSOR_DEFAULT = true;

// Effective values: what the engine uses for a raw control value. Numbers are kept inside
// their range, so a stray value from a control can never mean a zero interval.
double effective_interval(double slider_position);  // nearest tenth (halves up), seconds
int effective_sensitivity(double slider_position);  // truncated toward zero
int effective_quality(double slider_position);      // truncated toward zero
std::string effective_url(std::string_view typed);  // white space (ASCII and Unicode) trimmed

// "[%Y-%m-%d %H:%M:%S] msg" in local time; no line feed.
std::string format_log_line(std::string_view msg, std::chrono::system_clock::time_point when);

using LogSink = std::function<void(std::string line)>;

// One setting: written by its control on the UI thread, read whole from any thread.
template <class T>
class Setting {
  public:
    explicit Setting(T initial) : value_(std::move(initial)) {}
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    T value_;
};

// Everything the running program knows apart from its widgets.
class AppState {
  public:
    Setting<double> interval_var{INTERVAL_DEFAULT};
    Setting<double> sensitivity_var{SENSITIVITY_DEFAULT};
    Setting<double> quality_var{QUALITY_DEFAULT};
    Setting<std::string> url_var{std::string{}};
    Setting<bool> hide_cursor_var{HIDE_CURSOR_DEFAULT};
    Setting<Rect> crop_area{Rect{}};
    Setting<std::optional<AverageHash>> last_hash{std::nullopt};
    // Where the program's own visible windows lie, in whole-desktop pixels, for the scans to
    // leave out; the shell keeps it up to date.
    Setting<std::vector<Rect>> own_windows{std::vector<Rect>{}};

    double interval() const { return effective_interval(interval_var.get()); }
    int sensitivity() const { return effective_sensitivity(sensitivity_var.get()); }
    int quality() const { return effective_quality(quality_var.get()); }
    std::string url() const { return effective_url(url_var.get()); }
    bool hide_cursor() const { return hide_cursor_var.get(); }

    // Install before any thread logs; lines from one thread reach the sink in call order.
    void set_log_sink(LogSink sink);
    // Stamps the line at the call and hands it to the sink, from any thread.
    void log(std::string_view msg) const;

  private:
    // Held while the sink runs, so a sink never runs on two threads at once.
    mutable std::mutex log_mutex_;
    LogSink log_sink_;
};

}  // namespace quillmere
