#include "platform/desktop_factory.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include "platform/win32_desktop.h"
#endif
#ifdef QUILLMERE_WAYLAND
#include "platform/restore_token.h"
#include "platform/wayland_desktop.h"
#endif
#ifdef QUILLMERE_X11
#include "platform/x11_desktop.h"
#endif

namespace quillmere {

namespace {

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

SessionKind session_kind() {
    // A Wayland session usually sets DISPLAY too, for XWayland, which sees only X clients.
    if (!env("WAYLAND_DISPLAY").empty() || env("XDG_SESSION_TYPE") == "wayland") {
        return SessionKind::wayland;
    }
    return SessionKind::x11;
}

std::unique_ptr<Desktop> make_desktop() {
#ifdef _WIN32
    return std::make_unique<Win32Desktop>();
#else
#ifdef QUILLMERE_WAYLAND
    if (session_kind() == SessionKind::wayland) {
        return std::make_unique<WaylandDesktop>(restore_token_path());
    }
#endif
    // Built without the Wayland backend, a Wayland session is read through XWayland.
#ifdef QUILLMERE_X11
    if (env("DISPLAY").empty()) {
        throw std::runtime_error("无法连接到 X 显示服务器：未设置 DISPLAY");
    }
    return std::make_unique<X11Desktop>();
#else
    throw std::runtime_error("无法读取屏幕：此版本未包含这个桌面的支持");
#endif
#endif
}

}  // namespace quillmere
