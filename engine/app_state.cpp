#include "engine/app_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/local_time.h"

namespace quillmere {

namespace {

double clamp_finite(double value, double low, double high, double fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Length of the white-space character that starts s, or 0. Covers the characters Unicode
// calls white space, so an address pasted with an ideographic or no-break space still works.
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d) || (b0 >= 0x1c && b0 <= 0x1f)) {
        return 1;
    }
    if (s.size() >= 2 && b0 == 0xc2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0;
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        const char32_t c = (char32_t{b0} << 16) | (char32_t{b1} << 8) | b2;
        const bool space = c == 0xe19a80                        // U+1680
                           || (c >= 0xe28080 && c <= 0xe2808a)  // U+2000..U+200A
                           || c == 0xe280a8 || c == 0xe280a9    // U+2028, U+2029
                           || c == 0xe280af || c == 0xe2819f    // U+202F, U+205F
                           || c == 0xe38080;                    // U+3000
        return space ? 3 : 0;
    }
    return 0;
}

// Length of the white-space character that ends s, or 0.
std::size_t space_at_end(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        if (space_at_start(s.substr(s.size() - n)) == n) {
            return n;
        }
    }
    return 0;
}

}  // namespace

double effective_interval(double slider_position) {
    const double tenths = std::round(slider_position * 10.0) / 10.0;
    return clamp_finite(tenths, INTERVAL_MIN, INTERVAL_MAX, INTERVAL_DEFAULT);
}

int effective_sensitivity(double slider_position) {
    return static_cast<int>(std::trunc(
        clamp_finite(slider_position, SENSITIVITY_MIN, SENSITIVITY_MAX, SENSITIVITY_DEFAULT)));
}

int effective_quality(double slider_position) {
    return static_cast<int>(
        std::trunc(clamp_finite(slider_position, QUALITY_MIN, QUALITY_MAX, QUALITY_DEFAULT)));
}

std::string effective_url(std::string_view typed) {
    while (std::size_t n = space_at_start(typed)) {
        typed.remove_prefix(n);
    }
    while (std::size_t n = space_at_end(typed)) {
        typed.remove_suffix(n);
    }
    return std::string(typed);
}

std::string format_log_line(std::string_view msg, std::chrono::system_clock::time_point when) {
    const std::string time = format_local_time(when, "%Y-%m-%d %H:%M:%S");
    std::string line;
    line.reserve(time.size() + msg.size() + 3);
    line.append("[").append(time).append("] ").append(msg);
    return line;
}

void AppState::set_log_sink(LogSink sink) {
    std::lock_guard lock(log_mutex_);
    log_sink_ = std::move(sink);
}

void AppState::log(std::string_view msg) const {
    std::string line = format_log_line(msg, std::chrono::system_clock::now());
    std::lock_guard lock(log_mutex_);
    if (log_sink_) {
        log_sink_(std::move(line));
    }
}

}  // namespace quillmere
