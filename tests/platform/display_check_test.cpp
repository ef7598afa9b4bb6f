#include "platform/display_check.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A Unix socket at path: listening (a compositor there; it accepts nobody, so its queue is
// long enough for every probe of the test) or only bound (one that has gone).
class SocketAt {
  public:
    SocketAt(const std::string& path, bool listening) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              (!listening || listen(fd_, 64) == 0);
    }
    ~SocketAt() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

std::string temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "display-check-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

TEST(DisplayCheckTest, AReachableXServerOrWaylandSocketCounts) {
    const char* test_display = getenv("DISPLAY");
    ASSERT_NE(test_display, nullptr) << "runs on the test's X display";
    const std::string x = test_display;
    const std::string runtime = temp_dir();
    ASSERT_FALSE(runtime.empty());
    const SocketAt live(runtime + "/wayland-live", true);
    const SocketAt dead(runtime + "/wayland-dead", false);
    ASSERT_TRUE(live.ok() && dead.ok());

    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::optional<std::string> runtime_dir;
        bool reachable;
    };
    const std::vector<Case> cases = {
        {"the test's X server", x, {}, runtime, true},
        {"nothing set", {}, {}, runtime, false},
        {"empty names", "", "", runtime, false},
        {"an X display nobody serves", ":4099", {}, runtime, false},
        {"a live Wayland socket by name", {}, "wayland-live", runtime, true},
        {"a live Wayland socket by path", {}, runtime + "/wayland-live", {}, true},
        {"a Wayland socket nobody listens on", {}, "wayland-dead", runtime, false},
        {"a Wayland name without a runtime folder", {}, "wayland-live", {}, false},
        {"a dead X display beside a live Wayland socket", ":4099", "wayland-live", runtime, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable display("DISPLAY", c.display);
        const ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        const ScopedVariable runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
        EXPECT_EQ(display_reachable(), c.reachable);
    }
    rmdir(runtime.c_str());
}

TEST(DisplayCheckTest, TheDisplayArgumentComesBeforeTheVariable) {
    const std::string x = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    ASSERT_FALSE(x.empty());
    const ScopedVariable display("DISPLAY", std::nullopt);
    const ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    std::string program = "quillmere", flag = "-display", name = x, other = "-style";
    char* with_flag[] = {program.data(), other.data(), flag.data(), name.data(), nullptr};
    char* flag_last[] = {program.data(), flag.data(), nullptr};
    char* without[] = {program.data(), nullptr};
    EXPECT_STREQ(x_display_argument(4, with_flag), x.c_str());
    EXPECT_EQ(x_display_argument(2, flag_last), nullptr);
    EXPECT_EQ(x_display_argument(1, without), nullptr);
    EXPECT_TRUE(display_reachable(x_display_argument(4, with_flag)));
    EXPECT_FALSE(display_reachable(x_display_argument(1, without)));
}

}  // namespace
}  // namespace quillmere
