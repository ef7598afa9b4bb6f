#include "platform/desktop_factory.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include "platform/win32_desktop.h"
#else
#include "platform/x11_desktop.h"
#endif

namespace quillmere {

std::unique_ptr<Desktop> make_desktop() {
#ifdef _WIN32
    return std::make_unique<Win32Desktop>();
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0') {
            throw std::runtime_error(
                "无法连接到 X 显示服务器：当前是没有 X 的 Wayland 会话（未设置 DISPLAY），"
                "请在 X11 或 XWayland 下运行本程序");
        }
        throw std::runtime_error("无法连接到 X 显示服务器：未设置 DISPLAY");
    }
    return std::make_unique<X11Desktop>();
#endif
}

}  // namespace quillmere
