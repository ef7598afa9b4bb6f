#include "tests/shell/desktop_input.h"

#include <array>
#include <cwchar>

#include <windows.h>

namespace quillmere::testing {

namespace {

HWND handle(const QWidget& window) {
    return reinterpret_cast<HWND>(window.winId());
}

// SetCursorPos lands on the exact pixel and queues its own mouse move; SendInput's absolute
// coordinates go through a 0..65535 scale that may round a pixel off.
bool move_to(QPoint at) {
    return SetCursorPos(at.x(), at.y()) != 0;
}

bool send_mouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return SendInput(1, &input, sizeof(INPUT)) == 1;
}

bool left_button_down() {
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

WORD virtual_key(Qt::Key key) {
    switch (key) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Return:
            return VK_RETURN;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        default:
            return 0;
    }
}

bool is_class(HWND window, const wchar_t* name) {
    std::array<wchar_t, 64> found{};
    return GetClassNameW(window, found.data(), static_cast<int>(found.size())) > 0 &&
           std::wcscmp(found.data(), name) == 0;
}

QRect window_rect(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return {};
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Wine's own notification area, shown when the X desktop has none, holds one child window per
// icon. The task bar of Windows itself draws its icons in a toolbar of another process, which
// these tests do not read.
BOOL CALLBACK add_icon(HWND window, LPARAM icons) {
    if (IsWindowVisible(window) && is_class(window, L"__winex11_tray_icon"))
        reinterpret_cast<std::vector<QRect>*>(icons)->push_back(window_rect(window));
    return TRUE;
}

BOOL CALLBACK add_icons_of_tray(HWND window, LPARAM icons) {
    if (IsWindowVisible(window) && is_class(window, L"__winex11_standalone_tray"))
        EnumChildWindows(window, add_icon, icons);
    return TRUE;
}

}  // namespace

bool pointer_down(QPoint at) {
    return move_to(at) && send_mouse(MOUSEEVENTF_LEFTDOWN);
}

bool pointer_move(QPoint to) {
    return move_to(to);
}

bool pointer_up() {
    // A release with no press would reach whatever window lies under the pointer.
    return !left_button_down() || send_mouse(MOUSEEVENTF_LEFTUP);
}

bool click(QPoint at, Button button) {
    const bool left = button == Button::left;
    return move_to(at) && send_mouse(left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN) &&
           send_mouse(left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP);
}

bool drag(QPoint from, QPoint to) {
    const QPoint middle((from.x() + to.x()) / 2 + 1, (from.y() + to.y()) / 2 + 1);
    return pointer_down(from) && move_to(middle) && move_to(to) && send_mouse(MOUSEEVENTF_LEFTUP);
}

bool press_keys(const std::vector<Qt::Key>& keys) {
    for (const Qt::Key key : keys) {
        const WORD code = virtual_key(key);
        if (code == 0) return false;
        std::array<INPUT, 2> inputs{};
        for (INPUT& input : inputs) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = code;
        }
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) !=
            inputs.size())
            return false;
        Sleep(50);
    }
    return true;
}

WindowShown window_shown(const QWidget& window) {
    if (!IsWindowVisible(handle(window))) return WindowShown::withdrawn;
    return IsIconic(handle(window)) ? WindowShown::minimised : WindowShown::normal;
}

QRect screen_box(const QWidget& window) {
    return window_rect(handle(window));
}

std::vector<QRect> notification_icons() {
    std::vector<QRect> icons;
    EnumWindows(add_icons_of_tray, reinterpret_cast<LPARAM>(&icons));
    return icons;
}

}  // namespace quillmere::testing
