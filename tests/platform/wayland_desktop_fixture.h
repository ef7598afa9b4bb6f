// What the Wayland desktop suites share: the session's facts, the colour panel program they
// grab, and the fixture that keeps the portal's restore token in a folder of the test's own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wayland_desktop.h"

extern char** environ;

namespace quillmere::wayland_session {

using namespace std::chrono_literals;

// What the session script says; a missing variable means the suite runs outside it.
inline std::string session_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: run this suite through scripts/test.sh wayland";
        return {};
    }
    return value;
}

inline Size output_size() {
    int width = 0;
    int height = 0;
    std::sscanf(session_value("QUILLMERE_WAYLAND_OUTPUT").c_str(), "%dx%d", &width, &height);
    return {width, height};
}

// Restarts the portal's wlroots backend with the chooser named ("none" or "refuse").
inline void restart_portal_backend(const std::string& chooser) {
    const std::string command = session_value("QUILLMERE_PORTAL_BACKEND_RESTART") + " " + chooser;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline bool near(Rgb a, Rgb b, int tolerance = 0) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline std::string hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The four quadrants' colours: top left, top right, bottom left, bottom right.
using Quadrants = std::array<Rgb, 4>;
const Quadrants kFirst = {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 0}};
const Quadrants kSecond = {Rgb{0, 255, 255}, Rgb{255, 0, 255}, Rgb{255, 255, 255},
                           Rgb{40, 80, 120}};

// Centres of the quadrants of a picture of size.
inline std::array<Point, 4> quadrant_centres(Size size) {
    return {Point{size.width / 4, size.height / 4}, Point{size.width * 3 / 4, size.height / 4},
            Point{size.width / 4, size.height * 3 / 4},
            Point{size.width * 3 / 4, size.height * 3 / 4}};
}

inline bool shows(const Picture& picture, const Quadrants& colours, int tolerance = 0) {
    const auto centres = quadrant_centres(picture.size());
    for (int i = 0; i < 4; ++i) {
        if (!near(picture.pixel(centres[i].x, centres[i].y), colours[i], tolerance)) return false;
    }
    return true;
}

// The colour panel program: a native Wayland window of four coloured quadrants.
class ColourPanel {
  public:
    explicit ColourPanel(const Quadrants& colours) {
        const std::string program = session_value("QUILLMERE_COLOUR_PANEL");
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        std::vector<std::string> args = {program};
        for (const Rgb c : colours) args.push_back(hex(c));
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int r = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input_ = fds[1];
        if (r != 0) throw std::runtime_error("cannot start " + program);
    }
    ~ColourPanel() {
        ::close(input_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ColourPanel(const ColourPanel&) = delete;
    ColourPanel& operator=(const ColourPanel&) = delete;

    void show(const Quadrants& colours) {
        std::string line;
        for (const Rgb c : colours) line += hex(c) + " ";
        line += "\n";
        ASSERT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Polls until done holds or ten seconds pass.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Whether the portal backend has a cast's stream in PipeWire: the session's only video source.
inline bool portal_cast_running() {
    std::unique_ptr<std::FILE, decltype(&::pclose)> nodes(::popen("pw-cli ls Node", "r"),
                                                          &::pclose);
    if (!nodes) return true;
    std::string listing;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, nodes.get())) {
        listing.append(chunk, got);
    }
    return listing.find("media.class = \"Video/Source\"") != std::string::npos;
}

class WaylandDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        token_dir = std::filesystem::temp_directory_path() /
                    ("quillmere-token-" + std::to_string(::getpid()));
        std::filesystem::remove_all(token_dir);
        token_path = token_dir / "screencast-restore-token";
    }
    void TearDown() override {
        // The portal ends a cast whose frame is still in flight only once that frame is done.
        // A cast started before then runs beside it on the same output, and wlroots' portal
        // then never streamed the new one; so the next test starts when this one's has ended.
        EXPECT_TRUE(eventually([] { return !portal_cast_running(); }))
            << "the portal's cast of this test did not end";
        std::filesystem::remove_all(token_dir);
    }

    // Grabs the whole desktop until it shows the panel's colours; says what it saw when it
    // does not. A compositor sends a stream a frame only for what is drawn after the stream
    // asked for one, and the panel may have drawn before that: it draws again until one came.
    static ::testing::AssertionResult grabs_show(WaylandDesktop& desktop, ColourPanel& panel,
                                                 const Quadrants& colours) {
        const std::unique_ptr<ChangeWatch> watch = desktop.watch_changes();
        if (!watch) return ::testing::AssertionFailure() << "no stream: " << desktop.failure();
        watch->start(Rect{0, 0, output_size().width, output_size().height});
        if (!eventually([&] {
                if (watch->changed_rows() != RowSpans{}) return true;
                panel.show(colours);
                return false;
            })) {
            return ::testing::AssertionFailure() << "no frame came though the panel drew again";
        }
        Picture last;
        if (eventually([&] { return shows(last = desktop.grab_whole(), colours); })) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "the quadrants showed";
        for (const Point at : quadrant_centres(last.size())) {
            failure << " " << hex(last.pixel(at.x, at.y));
        }
        return failure;
    }

    std::filesystem::path token_dir;
    std::filesystem::path token_path;
};

}  // namespace quillmere::wayland_session
