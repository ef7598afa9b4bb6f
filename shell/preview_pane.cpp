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

void PreviewPane::show_picture(std::shared_ptr<const ScreenPicture> picture) {
    if (!picture || picture->empty() || box_too_small()) {
        return;
    }
    // The picture is in the window system's own pixel format, so the pixmap takes its pixels
    // as they are, without a copy; the image's clean-up keeps the picture alive that long. The
    // pixels are never written: nothing paints on the pixmap, and the image is given as
    // writable only so that setting its pixel ratio does not copy it.
    using Holder = std::shared_ptr<const ScreenPicture>;
    const ScreenPicture& pixels = *picture;
    QImage image(
        reinterpret_cast<uchar*>(const_cast<std::uint32_t*>(pixels.data())), pixels.width(),
        pixels.height(), static_cast<qsizetype>(pixels.width()) * 4, QImage::Format_RGB32,
        [](void* holder) { delete static_cast<Holder*>(holder); }, new Holder(std::move(picture)));
    image.setDevicePixelRatio(label_->devicePixelRatioF());
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    if (pixmap.isNull()) {
        return;
    }
    label_->setPixmap(pixmap);
    preview_img_tk = std::move(pixmap);
}

}  // namespace quillmere
