#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quillmere::testing {

// The X tools that the suites which drive X directly use (other programs' windows, nested
// displays, several monitors); the widget suites go through desktop_input.h instead.

// Real input through the X server (XTEST), in physical screen pixels.
inline bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The window manager's state of a top-level window as xprop reports it: "Normal", "Iconic"
// (minimised, in the task bar) or "Withdrawn" (neither on screen nor in the task bar; also
// when the window has no state at all).
inline QString wm_state(const QWidget& window) {
    QProcess query;
    query.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("WM_STATE")});
    if (!query.waitForFinished(5000)) return {};
    const QString text = QString::fromUtf8(query.readAllStandardOutput());
    for (const char* state : {"Normal", "Iconic", "Withdrawn"})
        if (text.contains(QLatin1String("window state: ") + QLatin1String(state)))
            return QLatin1String(state);
    return text.contains(QStringLiteral("not found")) ? QStringLiteral("Withdrawn") : QString();
}

// A drag with the left button from one screen point to another, by way of a midpoint. The
// server handles the steps in order, so no step waits for the last ("mousemove --sync" would
// wait forever for a pointer already at its goal).
inline bool xdotool_drag(int from_x, int from_y, int to_x, int to_y) {
    const auto n = [](int v) { return QString::number(v); };
    return xdotool({"mousemove", n(from_x), n(from_y), "mousedown", "1", "mousemove",
                    n((from_x + to_x) / 2 + 1), n((from_y + to_y) / 2 + 1), "mousemove", n(to_x),
                    n(to_y), "mouseup", "1"});
}

// A click of the given button at a screen point.
inline bool xdotool_click(QPoint at, int button = 1) {
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                    QString::number(button)});
}

}  // namespace quillmere::testing
