#include "shell/preview_pane.h"

#include <utility>

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

namespace quillmere {

namespace {

constexpr int PREVIEW_MIN = 50;
constexpr int PREVIEW_INSET = 10;

}  // namespace

PreviewPane::PreviewPane(QLabel* label, QWidget* window, BoxListener listener)
    : QObject(label), label_(label), window_(window), listener_(std::move(listener)) {
    label_->installEventFilter(this);
    window_->installEventFilter(this);
    publish_box();
}

bool PreviewPane::box_too_small() const {
    return label_->width() < PREVIEW_MIN || label_->height() < PREVIEW_MIN;
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Read once the event has done its work: a window is still marked visible
            // while its hide event is delivered.
            if (!publish_queued_) {
                publish_queued_ = true;
                QMetaObject::invokeMethod(
                    this, [this] { publish_box(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void PreviewPane::publish_box() {
    publish_queued_ = false;
    // The label is measured in logical pixels, the pictures in device pixels.
    const qreal ratio = label_->devicePixelRatioF();
    const Size bounds{static_cast<int>((label_->width() - PREVIEW_INSET) * ratio),
                      static_cast<int>((label_->height() - PREVIEW_INSET) * ratio)};
    const bool visible = window_->isVisible() && !window_->isMinimized() && !box_too_small();
    listener_(bounds, visible);
}

void PreviewPane::show_picture(const ScreenPicture& picture) {
    if (picture.empty() || box_too_small()) {
        return;
    }
    // Already in the window system's own pixel format: the pixmap is a plain copy.
    const QImage view(reinterpret_cast<const uchar*>(picture.data()), picture.width(),
                      picture.height(), static_cast<qsizetype>(picture.width()) * 4,
                      QImage::Format_RGB32);
    QPixmap pixmap = QPixmap::fromImage(view);
    if (pixmap.isNull()) {
        return;
    }
    pixmap.setDevicePixelRatio(label_->devicePixelRatioF());
    label_->setPixmap(pixmap);
    preview_img_tk = std::move(pixmap);
}

}  // namespace quillmere
