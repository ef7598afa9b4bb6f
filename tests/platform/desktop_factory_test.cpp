#include "platform/desktop_factory.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/x11_test_display.h"

namespace quillmere {
namespace {

// Sets or unsets an environment variable for the life of this object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

TEST(DesktopFactoryTest, PicksTheXDesktopWhenADisplayIsThere) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X display: DISPLAY is not set";
    }
    testing::XPainter painter;
    const std::unique_ptr<Desktop> desktop = make_desktop();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->size(), painter.screen_size());
}

TEST(DesktopFactoryTest, WithoutADisplayStartingSaysWhy) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no display at all", std::nullopt, std::nullopt,
         "无法连接到 X 显示服务器：未设置 DISPLAY"},
        {"empty display", "", std::nullopt, "无法连接到 X 显示服务器：未设置 DISPLAY"},
        {"Wayland without X", std::nullopt, "wayland-0",
         "无法连接到 X 显示服务器：当前是没有 X 的 Wayland 会话（未设置 DISPLAY），"
         "请在 X11 或 XWayland 下运行本程序"},
        {"display that is not there", ":9876", std::nullopt, "无法连接到 X 显示服务器：:9876"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv display("DISPLAY", c.display);
        const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        try {
            make_desktop();
            ADD_FAILURE() << "a desktop started";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace quillmere
