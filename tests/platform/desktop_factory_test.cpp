#include "platform/desktop_factory.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/x11_desktop.h"
#include "tests/platform/x11_test_display.h"
#include "tests/support/scoped_env.h"

namespace quillmere {
namespace {

TEST(DesktopFactoryTest, PicksTheXDesktopWhenADisplayIsThere) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        FAIL() << "no X display: DISPLAY is not set (run under scripts/with_desktop.sh)";
    }
    const testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const testing::ScopedEnv session_type("XDG_SESSION_TYPE", "x11");
    testing::XPainter painter;
    const std::unique_ptr<Desktop> desktop = make_desktop();
    ASSERT_NE(dynamic_cast<X11Desktop*>(desktop.get()), nullptr);
    EXPECT_EQ(desktop->size(), painter.screen_size());
}

TEST(DesktopFactoryTest, WithoutADisplayStartingSaysWhy) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no display at all", std::nullopt, "无法连接到 X 显示服务器：未设置 DISPLAY"},
        {"empty display", "", "无法连接到 X 显示服务器：未设置 DISPLAY"},
        {"display that is not there", ":9876", "无法连接到 X 显示服务器：:9876"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScopedEnv display("DISPLAY", c.display);
        const testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        const testing::ScopedEnv session_type("XDG_SESSION_TYPE", "x11");
        try {
            make_desktop();
            ADD_FAILURE() << "a desktop started";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(DesktopFactoryTest, AWaylandSessionIsToldByEitherVariable) {
    struct Case {
        const char* name;
        std::optional<std::string> wayland_display;
        std::optional<std::string> session_type;
        SessionKind kind;
    };
    const std::vector<Case> cases = {
        {"X11 session", std::nullopt, "x11", SessionKind::x11},
        {"nothing said", std::nullopt, std::nullopt, SessionKind::x11},
        {"empty Wayland display", "", "x11", SessionKind::x11},
        {"Wayland display", "wayland-0", std::nullopt, SessionKind::wayland},
        {"Wayland display in a session said to be X11", "wayland-1", "x11", SessionKind::wayland},
        {"Wayland session type only", std::nullopt, "wayland", SessionKind::wayland},
        {"a TTY", std::nullopt, "tty", SessionKind::x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
        const testing::ScopedEnv session_type("XDG_SESSION_TYPE", c.session_type);
        EXPECT_EQ(session_kind(), c.kind);
    }
}

}  // namespace
}  // namespace quillmere
