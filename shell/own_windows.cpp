#include "shell/own_windows.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace quillmere {

namespace {

int scaled(int offset, double ratio) {
    return static_cast<int>(std::lround(offset * ratio));
}

bool moves_a_window(QEvent::Type type) {
    switch (type) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            return true;
        default:
            return false;
    }
}

}  // namespace

Rect desktop_frame(QRect frame, QRect screen_geometry, double pixel_ratio) {
    const QPoint origin = screen_geometry.topLeft();
    const int left = origin.x() + scaled(frame.left() - origin.x(), pixel_ratio);
    const int top = origin.y() + scaled(frame.top() - origin.y(), pixel_ratio);
    const int right = origin.x() + scaled(frame.left() + frame.width() - origin.x(), pixel_ratio);
    const int bottom = origin.y() + scaled(frame.top() + frame.height() - origin.y(), pixel_ratio);
    return Rect{left, top, right - left, bottom - top};
}

OwnWindows::OwnWindows(std::shared_ptr<AppState> state, QWidget& main)
    : QObject(&main),
      state_(std::move(state)),
      main_(main),
      knows_positions_(!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    qApp->installEventFilter(this);
}

bool OwnWindows::eventFilter(QObject* watched, QEvent* event) {
    if (moves_a_window(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && !publish_pending_) {
        // A window shown or dragged sends bursts of events; one look after them is enough.
        publish_pending_ = true;
        QTimer::singleShot(0, this, [this] { publish(); });
    }
    return QObject::eventFilter(watched, event);
}

bool OwnWindows::is_own(const QWidget& window) const {
    if (&window == &main_) {
        return true;
    }
    const Qt::WindowType type = window.windowType();
    if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Popup) {
        return false;
    }
    for (const QWidget* up = window.parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (up == &main_) {
            return true;
        }
    }
    return false;
}

void OwnWindows::publish() {
    publish_pending_ = false;
    std::vector<Rect> frames;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!knows_positions_ || !is_own(*window) || !window->isVisible() ||
            window->isMinimized() || window->screen() == nullptr || exclude_from_capture(*window)) {
            continue;
        }
        const QScreen& screen = *window->screen();
        frames.push_back(
            desktop_frame(window->frameGeometry(), screen.geometry(), screen.devicePixelRatio()));
    }
    state_->own_windows.set(std::move(frames));
}

}  // namespace quillmere
