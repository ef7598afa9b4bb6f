#include "shell/preview_pane.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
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
        case QEvent::Paint:
            if (watched == label_ && !preview_img_tk.isNull()) {
                paint_picture();
                return true;
            }
            break;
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

QRect PreviewPane::picture_area() const {
    const QSize logical =
        (QSizeF(preview_img_tk.size()) / preview_img_tk.devicePixelRatio()).toSize();
    return QStyle::alignedRect(label_->layoutDirection(), label_->alignment(), logical,
                               label_->contentsRect());
}

void PreviewPane::paint_picture() {
    QPainter painter(label_);
    painter.drawImage(picture_area().topLeft(), preview_img_tk);
}

QRegion PreviewPane::rows_differing(const ScreenPicture& picture) const {
    const QRect area = picture_area();
    const qreal ratio = preview_img_tk.devicePixelRatio();
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width()) * 4;
    const auto differs = [&](int y) {
        return std::memcmp(picture.row(y), shown_->row(y), row_bytes) != 0;
    };
    QRegion region;
    for (int y = 0; y < picture.height(); ++y) {
        if (!differs(y)) {
            continue;
        }
        const int top = y;
        while (y + 1 < picture.height() && differs(y + 1)) {
            ++y;
        }
        // Whole logical rows, so that a fractional pixel ratio leaves no row unpainted.
        const int logical_top = static_cast<int>(std::floor(top / ratio));
        const int logical_bottom = static_cast<int>(std::ceil((y + 1) / ratio));
        region += QRect(area.left(), area.top() + logical_top, area.width(),
                        logical_bottom - logical_top);
    }
    return region;
}

void PreviewPane::show_picture(std::shared_ptr<const ScreenPicture> picture) {
    if (!picture || picture->empty() || box_too_small()) {
        return;
    }
    // The image shares the picture's pixels without a copy. They are never written: nothing
    // paints on the image, and it is given as writable only so that setting its pixel ratio
    // does not copy it.
    const ScreenPicture& pixels = *picture;
    QImage image(reinterpret_cast<uchar*>(const_cast<std::uint32_t*>(pixels.data())),
                 pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.width()) * 4,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(label_->devicePixelRatioF());
    const bool same_place = shown_ && shown_->size() == pixels.size() &&
                            preview_img_tk.devicePixelRatio() == image.devicePixelRatio();
    const QRegion changed = same_place ? rows_differing(pixels) : QRegion(label_->rect());
    preview_img_tk = std::move(image);
    shown_ = std::move(picture);
    label_->update(changed);
}

}  // namespace quillmere
