#pragma once

namespace quillmere {

// One line for standard error when no display can be reached: why, and what to do, in
// Chinese and in English.
inline constexpr const char* NO_DISPLAY_MESSAGE =
    "quillmere: 找不到可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置或无法连接），"
    "请在桌面会话中启动本程序 / no graphical display could be reached (DISPLAY and "
    "WAYLAND_DISPLAY are unset or unreachable); start the program inside a desktop session";

// The X display named by a "-display NAME" argument, which the toolkit honours before
// $DISPLAY; null when there is none.
const char* x_display_argument(int argc, char* argv[]);

// Whether a window can be shown at all: an X server accepts a connection (x_display, or
// $DISPLAY when null), or a Wayland compositor listens on $WAYLAND_DISPLAY. Needs no toolkit,
// so it can run before any exists. Always true on Windows, whose desktop is always there.
bool display_reachable(const char* x_display = nullptr);

}  // namespace quillmere
