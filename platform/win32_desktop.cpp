#include "platform/win32_desktop.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "platform/virtual_screen.h"
#include "platform/visible_part.h"
#include "platform/win32_handles.h"
#include "platform/win32_pointer.h"
#include "platform/win32_session.h"

namespace quillmere {

namespace {

std::runtime_error windows_error(const char* what) {
    return std::runtime_error(std::string(what) + "（错误码 " + std::to_string(GetLastError()) +
                              "）");
}

struct VirtualScreen {
    int left;
    int top;
    int width;
    int height;
};

VirtualScreen virtual_screen() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Device names are short ASCII, such as \\.\DISPLAY1; any other character becomes "?".
std::string narrow(const wchar_t* text) {
    std::string result;
    for (; *text != L'\0'; ++text) {
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return result;
}

BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(handle, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<WindowsMonitor>*>(list)->push_back(WindowsMonitor{
            narrow(info.szDevice), Rect{r.left, r.top, r.right - r.left, r.bottom - r.top},
            (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    return TRUE;
}

}  // namespace

Size Win32Desktop::size() {
    const VirtualScreen screen = virtual_screen();
    return {screen.width, screen.height};
}

Picture Win32Desktop::grab(const Rect& box) {
    if (box.width <= 0 || box.height <= 0) {
        throw std::runtime_error("截取范围为空");
    }
    const VirtualScreen screen = virtual_screen();
    Picture picture(box.width, box.height);
    // Only the part on the virtual screen is copied; what lies outside stays black.
    const Rect visible = visible_part(box, Size{screen.width, screen.height});
    if (visible.width == 0) {
        return picture;
    }
    const int width = visible.width;
    const int height = visible.height;

    const ScreenDc screen_dc(GetDC(nullptr));
    if (!screen_dc) {
        throw windows_error("无法读取屏幕");
    }
    const MemoryDc memory_dc(CreateCompatibleDC(screen_dc.get()));
    if (!memory_dc) {
        throw windows_error("无法创建绘图环境");
    }
    void* bits = nullptr;
    const Bitmap bitmap = top_down_dib(screen_dc.get(), width, height, &bits);
    if (!bitmap || bits == nullptr) {
        throw windows_error("无法创建位图");
    }
    {
        const Selection selection(memory_dc.get(), bitmap.get());
        if (!BitBlt(memory_dc.get(), 0, 0, width, height, screen_dc.get(),
                    screen.left + visible.left, screen.top + visible.top, SRCCOPY | CAPTUREBLT)) {
            throw windows_error("截屏失败");
        }
    }
    GdiFlush();

    const auto* source = static_cast<const std::uint8_t*>(bits);
    const int offset_x = visible.left - box.left;
    const int offset_y = visible.top - box.top;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = source + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* dst = picture.row(offset_y + y) + static_cast<std::size_t>(offset_x) * 3;
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return picture;
}

std::optional<Point> Win32Desktop::pointer() {
    return std::nullopt;
}

std::optional<PointerImage> Win32Desktop::pointer_image() {
    const VirtualScreen screen = virtual_screen();
    return read_pointer_image(Point{screen.left, screen.top});
}

SessionGuard* Win32Desktop::session() {
    return &session_;
}

std::vector<MonitorPlace> Win32Desktop::monitors() {
    std::vector<WindowsMonitor> found;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&found)) ||
        found.empty()) {
        throw windows_error("无法读取显示器布局");
    }
    const VirtualScreen screen = virtual_screen();
    return places_on_virtual_screen(found,
                                    Rect{screen.left, screen.top, screen.width, screen.height});
}

}  // namespace quillmere
