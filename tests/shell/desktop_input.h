#pragma once

#include <vector>

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <Qt>

namespace quillmere::testing {

// What the widget suites do through the desktop itself rather than inside Qt: real pointer and
// key input, and what the desktop says of a window. One file per desktop: desktop_input_x11.cpp
// drives the X server, desktop_input_win32.cpp uses SendInput and user32 (wine implements
// both). Points are physical screen pixels. Each call returns once the desktop has taken the
// input, true when it did; the program sees it when its event loop next runs.

enum class Button { left, right };

// Moves the pointer there and presses the left button.
bool pointer_down(QPoint at);
bool pointer_move(QPoint to);
// Lets the left button go where the pointer is; harmless when it is not down.
bool pointer_up();
bool click(QPoint at, Button button = Button::left);
// A drag with the left button, by way of a midpoint.
bool drag(QPoint from, QPoint to);
// Presses and lets go of each key in turn, a little apart, for whichever window has the
// keyboard. Escape, Return, Tab, space and the arrow keys.
bool press_keys(const std::vector<Qt::Key>& keys);

// A top-level window as the desktop shows it: on screen, minimised (in the task bar), or
// neither.
enum class WindowShown { normal, minimised, withdrawn };
WindowShown window_shown(const QWidget& window);

// Where the desktop shows a top-level window, in screen pixels.
QRect screen_box(const QWidget& window);

// The icons in the notification area, by where they are on screen: the X desktop's tray host
// (trayer in the test desktop), or the notification area wine shows when the X desktop has
// none.
std::vector<QRect> notification_icons();

}  // namespace quillmere::testing
