#include <windows.h>

#include <QWidget>

#include "shell/own_windows.h"

namespace quillmere {

namespace {

// winuser.h of older SDKs lacks it; systems before Windows 10 2004 refuse it.
constexpr DWORD kExcludeFromCapture = 0x11;

}  // namespace

bool exclude_from_capture(QWidget& window) {
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    if (SetWindowDisplayAffinity(hwnd, kExcludeFromCapture) == 0) {
        return false;
    }
    // Read back, so that a system that takes the call but keeps the window in captures is
    // treated as one that refuses it.
    DWORD affinity = 0;
    return GetWindowDisplayAffinity(hwnd, &affinity) != 0 && affinity == kExcludeFromCapture;
}

}  // namespace quillmere
