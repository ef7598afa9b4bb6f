#include "engine/app_state.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace quillmere {
namespace {

TEST(AppState, FreshStateUsesTheDefaults) {
    const AppState state;
    EXPECT_DOUBLE_EQ(state.interval(), 2.0);
    EXPECT_EQ(state.sensitivity(), 8);
    EXPECT_EQ(state.quality(), 80);
    EXPECT_EQ(state.url(), "");
    EXPECT_TRUE(state.hide_cursor());
    EXPECT_FALSE(state.last_hash.get().has_value());
}

TEST(AppState, ConstantsOfTheProgram) {
    EXPECT_EQ(UPLOAD_SIZE, (Size{1270, 760}));
    EXPECT_EQ(QUALITY_MAX, 97);
    EXPECT_EQ(CURSOR_RADIUS, 18);
}

TEST(EffectiveValues, IntervalIsRoundedToTheNearestTenth) {
    struct Case {
        double slider;
        double seconds;
    };
    const Case cases[] = {
        {1.26, 1.3}, {1.24, 1.2}, {2.0, 2.0}, {0.2, 0.2}, {0.24, 0.2},
        {0.26, 0.3}, {0.25, 0.3},  // an exact half goes up
        {2.96, 3.0}, {3.0, 3.0},  {0.1, 0.2}, {3.4, 3.0}, {std::nan(""), 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        EXPECT_NEAR(effective_interval(c.slider), c.seconds, 1e-9);
    }
}

TEST(EffectiveValues, SensitivityAndQualityAreTruncated) {
    struct Case {
        double slider;
        int sensitivity;
        int quality;
    };
    const Case cases[] = {
        {8.99, 8, 60},  {5.0, 5, 60},    {29.999, 29, 60}, {30.0, 30, 60},
        {96.6, 30, 96}, {97.0, 30, 97},  {60.0, 30, 60},   {80.5, 30, 80},
        {4.2, 5, 60},   {120.0, 30, 97}, {-3.0, 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        EXPECT_EQ(effective_sensitivity(c.slider), c.sensitivity);
        EXPECT_EQ(effective_quality(c.slider), c.quality);
    }
}

TEST(EffectiveValues, UrlIsTrimmed) {
    struct Case {
        std::string typed;
        std::string used;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/up", "http://127.0.0.1:8000/up"},
        {"  http://host/a b  ", "http://host/a b"},
        {"\t\r\nhttp://host/\n", "http://host/"},
        {"   ", ""},
        {"", ""},
        {"\u3000http://host/\u3000", "http://host/"},  // ideographic space from a Chinese IME
        {"\u00a0http://host/\u2003", "http://host/"},
        {"http://host/\u4e2d", "http://host/\u4e2d"},  // a last character that is not space
        {"\u3000 \u00a0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(effective_url(c.typed), c.used);
    }
}

TEST(AppState, ReadsSeeWhatTheControlsWrote) {
    AppState state;
    state.interval_var.set(1.26);
    state.sensitivity_var.set(8.99);
    state.quality_var.set(96.6);
    state.url_var.set("  http://example.invalid/  ");
    state.hide_cursor_var.set(false);
    EXPECT_DOUBLE_EQ(state.interval(), 1.3);
    EXPECT_EQ(state.sensitivity(), 8);
    EXPECT_EQ(state.quality(), 96);
    EXPECT_EQ(state.url(), "http://example.invalid/");
    EXPECT_FALSE(state.hide_cursor());
}

TEST(LogLine, FormatsLocalTime) {
    const testing::ScopedTimeZone zone("CST-8");  // UTC+8, no daylight saving
    const auto epoch = std::chrono::system_clock::from_time_t(0);
    EXPECT_EQ(format_log_line("开始监控", epoch), "[1970-01-01 08:00:00] 开始监控");
    // Padded fields, 24-hour clock; a fraction of a second is dropped.
    const auto later = epoch + std::chrono::seconds(1709593689) + std::chrono::milliseconds(900);
    EXPECT_EQ(format_log_line("x", later), "[2024-03-05 07:08:09] x");
    EXPECT_EQ(format_log_line("", epoch + std::chrono::hours(15)), "[1970-01-01 23:00:00] ");
}

TEST(LogLine, MessageIsKeptUnchanged) {
    const std::string msg = "画面变化超过阈值8，执行自动上传 ✅ {'code': 0} 100%s";
    const std::string line = format_log_line(msg, std::chrono::system_clock::now());
    ASSERT_GE(line.size(), msg.size());
    EXPECT_EQ(line.substr(line.size() - msg.size()), msg);
}

TEST(Log, StampsEachLineAtTheCall) {
    AppState state;
    std::vector<std::string> lines;
    state.set_log_sink([&](std::string line) { lines.push_back(std::move(line)); });
    const auto before = std::chrono::system_clock::now();
    state.log("第一行");
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(lines.size(), 1u);
    const std::string early = format_log_line("第一行", before);
    const std::string late = format_log_line("第一行", after);
    EXPECT_TRUE(lines[0] == early || lines[0] == late) << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 第一行)")))
        << lines[0];
}

TEST(Log, WithoutASinkLinesAreDropped) {
    const AppState state;
    EXPECT_NO_THROW(state.log("nobody listens"));
}

TEST(Log, LinesOfEachThreadKeepTheirOrder) {
    constexpr int THREADS = 4;
    constexpr int LINES = 300;
    AppState state;
    std::vector<std::string> lines;
    state.set_log_sink([&](std::string line) { lines.push_back(std::move(line)); });
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&state, t] {
            for (int i = 0; i < LINES; ++i) {
                state.log("t" + std::to_string(t) + " " + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(THREADS * LINES));
    std::vector<int> next(THREADS, 0);
    const std::regex shape(R"(\[[^\]]+\] t(\d) (\d+))");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]) << "thread " << t << " out of order";
        next[t] = std::stoi(m[2]) + 1;
    }
}

TEST(Setting, RectIsNeverSeenHalfReplaced) {
    Setting<Rect> crop_area{Rect{0, 0, 0, 0}};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            crop_area.set(Rect{i, i, i, i});
        }
        done = true;
    });
    int torn = 0;
    int last = 0;
    bool went_back = false;
    while (!done) {
        const Rect r = crop_area.get();
        torn += !(r.left == r.top && r.top == r.width && r.width == r.height);
        went_back |= r.left < last;
        last = r.left;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_FALSE(went_back);
    EXPECT_EQ(crop_area.get(), (Rect{20000, 20000, 20000, 20000}));
}

TEST(Setting, UrlIsNeverSeenHalfReplaced) {
    AppState state;
    const std::string a(300, 'a');
    const std::string b(5, 'b');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) {
            state.url_var.set(i % 2 ? a : b);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const std::string url = state.url();
        torn += !(url.empty() || url == a || url == b);
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace quillmere
