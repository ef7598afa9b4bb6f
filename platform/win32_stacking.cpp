// Which parts of the program's own windows show: the top-level windows in z-order.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/window_stack.h"
#include "platform/win32_desktop.h"

namespace quillmere {

std::vector<Rect> Win32Desktop::uncovered(const std::vector<Rect>& frames) {
    // Desktop pixels start at the virtual screen's corner.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    std::vector<Rect> stack;
    // From the top down; GetWindow walks a list that may change meanwhile, so it is bounded.
    HWND window = GetTopWindow(nullptr);
    for (int seen = 0; window != nullptr && seen < 4096; ++seen) {
        RECT box{};
        if (IsWindowVisible(window) && !IsIconic(window) && GetWindowRect(window, &box)) {
            stack.push_back(
                Rect{box.left - left, box.top - top, box.right - box.left, box.bottom - box.top});
        }
        window = GetWindow(window, GW_HWNDNEXT);
    }
    std::reverse(stack.begin(), stack.end());
    return uncovered_parts(frames, stack);
}

}  // namespace quillmere
