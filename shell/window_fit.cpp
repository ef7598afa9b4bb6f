#include "shell/window_fit.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quillmere {

QSize fitted_client_size(QSize wanted, QSize available, QMargins frame) {
    return QSize(std::min(wanted.width(), available.width() - frame.left() - frame.right()),
                 std::min(wanted.height(), available.height() - frame.top() - frame.bottom()));
}

QPoint fitted_frame_position(QPoint top_left, QSize frame_size, const QRect& available) {
    const auto fit = [](int position, int length, int low, int room) {
        return std::max(low, std::min(position, low + room - length));
    };
    return QPoint(fit(top_left.x(), frame_size.width(), available.left(), available.width()),
                  fit(top_left.y(), frame_size.height(), available.top(), available.height()));
}

WindowFit::WindowFit(QWidget* window, QSize wanted)
    : QObject(window), window_(window), wanted_(wanted) {
    window_->installEventFilter(this);
    // A monitor that goes away may leave the window where no screen shows it; the fit
    // waits for the rest of the layout's change, which Qt reports in several steps.
    const auto refit = [this] { QTimer::singleShot(0, this, [this] { fit(); }); };
    const auto watch = [this, refit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, refit);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, refit](QScreen* screen) {
        watch(screen);
        refit();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, refit);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, refit);
    fit();
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == window_ && type == QEvent::Show) {
        // The frame comes with the first exposure and need not move the window inside it.
        if (QWindow* handle = window_->windowHandle(); handle != nullptr && !watching_handle_) {
            handle->installEventFilter(this);
            watching_handle_ = true;
        }
        fit();
    } else if ((watched == window_ && type == QEvent::Move) ||
               (watched != window_ && type == QEvent::Expose)) {
        fit();
    }
    return QObject::eventFilter(watched, event);
}

void WindowFit::fit() {
    const QRect frame = window_->frameGeometry();
    const QScreen* screen = window_->screen();
    // A window that no longer meets its screen goes to the primary one.
    if (screen == nullptr || !screen->availableGeometry().intersects(frame)) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        window_->setFixedSize(wanted_);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect inside = window_->geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    const QSize size = fitted_client_size(wanted_, available.size(), margins);
    if (window_->minimumSize() != size || window_->maximumSize() != size) {
        window_->setFixedSize(size);
    }
    if (!window_->isVisible()) return;
    const QPoint position =
        fitted_frame_position(frame.topLeft(), size.grownBy(margins), available);
    if (position != frame.topLeft()) window_->move(position);
}

}  // namespace quillmere
