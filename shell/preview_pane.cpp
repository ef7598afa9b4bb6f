#include "shell/preview_pane.h"

#include <cmath>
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

// The picture on show, exactly covering it. Being opaque, its repaints paint nothing beneath
// it: the label and the frame around it, whose style draws its border from an image it looks
// up anew on every paint, are left alone.
class PictureView final : public QWidget {
  public:
    PictureView(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
        setObjectName(QStringLiteral("preview_picture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }

  private:
    const QImage& picture_;
};

}  // namespace

PreviewPane::PreviewPane(QLabel* label, QWidget* window, BoxListener listener)
    : QObject(label),
      label_(label),
      window_(window),
      view_(new PictureView(preview_img_tk, label)),
      listener_(std::move(listener)) {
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
            // Once a picture is shown, the view covers the label's text.
            if (watched == label_ && !preview_img_tk.isNull()) {
                return true;
            }
            break;
        case QEvent::Resize:
            if (watched == label_ && !preview_img_tk.isNull()) {
                view_->setGeometry(picture_area());
            }
            [[fallthrough]];
        case QEvent::Show:
        case QEvent::Hide:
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

QRegion PreviewPane::view_rows(const RowSpans& rows) const {
    const qreal ratio = preview_img_tk.devicePixelRatio();
    QRegion region;
    for (const RowSpan& span : rows) {
        // Whole logical rows, so that a fractional pixel ratio leaves no row unpainted.
        const int top = static_cast<int>(std::floor(span.top / ratio));
        const int bottom = static_cast<int>(std::ceil(span.bottom / ratio));
        region += QRect(0, top, view_->width(), bottom - top);
    }
    return region;
}

void PreviewPane::show_picture(PreviewUpdate update) {
    if (!update.picture || update.picture->empty() || box_too_small()) {
        return;
    }
    // The image shares the picture's pixels without a copy. They are never written: nothing
    // paints on the image, and it is given as writable only so that setting its pixel ratio
    // does not copy it.
    const ScreenPicture& pixels = *update.picture;
    QImage image(reinterpret_cast<uchar*>(const_cast<std::uint32_t*>(pixels.data())),
                 pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.width()) * 4,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(label_->devicePixelRatioF());
    const bool same_place = shown_ && shown_.get() == update.follows &&
                            shown_->size() == pixels.size() &&
                            preview_img_tk.devicePixelRatio() == image.devicePixelRatio();
    preview_img_tk = std::move(image);
    shown_ = std::move(update.picture);
    if (same_place) {
        view_->update(view_rows(update.changed));
        return;
    }
    // The label's text, or a larger picture, leaves with the view's move.
    label_->update();
    view_->setGeometry(picture_area());
    view_->show();
    view_->update();
}

}  // namespace quillmere
