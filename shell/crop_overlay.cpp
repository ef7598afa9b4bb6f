#include "shell/crop_overlay.h"

#include <utility>

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include "shell/crop_picker.h"
#include "shell/overlay_labels.h"
#include "shell/screen_pairing.h"

namespace quillmere {

namespace {

const QColor CANVAS_COLOUR{0x10, 0x10, 0x10};
const QColor OUTLINE_COLOUR{0xff, 0x33, 0x33};
constexpr double OUTLINE_WIDTH = 3.0;  // picture pixels

}  // namespace

CropOverlay::CropOverlay(CropPicker& picker, QScreen* screen, const Rect& monitor, QImage part,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picker_(picker),
      screen_(screen),
      monitor_(monitor),
      part_(std::move(part)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString::fromUtf8(OVERLAY_BANNER_TEXT));
    setWindowOpacity(OVERLAY_OPACITY);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // Moves without the button say which monitor the pointer is on.
    setMouseTracking(true);
}

void CropOverlay::open(bool take_keyboard) {
    // The native window goes to its screen before it gets a size, so that Qt scales the
    // size with that screen's ratio and not another's.
    create();
    if (screen_ != nullptr) windowHandle()->setScreen(screen_);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A Wayland client cannot place its windows; a full-screen one covers its output.
        showFullScreen();
    } else {
        if (screen_ != nullptr) setGeometry(screen_->geometry());
        show();
    }
    raise();
    if (take_keyboard) {
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    }
}

void CropOverlay::relocate(const Rect& monitor) {
    monitor_ = monitor;
    if (screen_ != nullptr && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        setGeometry(screen_->geometry());
    update();
}

// Qt gives a screen of s times fewer units than pixels and keeps fractions in event
// positions, so a position maps back to the device pixel under it: the monitor's corner plus
// the position times s. Qt's virtual geometry is no linear image of the desktop's pixels when
// screens have different scales, so each window maps with its own monitor alone.
QPointF CropOverlay::scale() const {
    const double ratio = devicePixelRatioF();
    return QPointF(pixels_per_unit(monitor_.width, width(), ratio),
                   pixels_per_unit(monitor_.height, height(), ratio));
}

Point CropOverlay::to_picture(QPointF widget_pos) const {
    return to_monitor_pixels(widget_pos, monitor_, scale());
}

QRectF CropOverlay::to_widget(const Rect& area) const {
    const QPointF s = scale();
    return QRectF((area.left - monitor_.left) / s.x(), (area.top - monitor_.top) / s.y(),
                  area.width / s.x(), area.height / s.y());
}

void CropOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), CANVAS_COLOUR);
    painter.drawImage(to_widget(monitor_), part_);
    if (const auto outline = picker_.selection().outline()) {
        QPen pen(OUTLINE_COLOUR);
        pen.setWidthF(OUTLINE_WIDTH / scale().x());
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(to_widget(*outline));
    }
    paint_labels(painter);
}

void CropOverlay::paint_labels(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    if (picker_.pointer_overlay() == this) {
        paint_label(painter, banner_box(metrics, rect()), BANNER_BACKGROUND, overlay_banner());
    }
    if (picker_.drag_overlay() != this || !picker_.selection().dragging()) return;
    const auto outline = picker_.selection().outline();
    if (!outline) return;
    const QString text = size_readout_text(QSize(outline->width, outline->height));
    paint_label(painter, size_readout_box(metrics, text, to_widget(*outline), rect()),
                OUTLINE_COLOUR, text);
}

void CropOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        picker_.close_all();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The widget-local and global positions arrive rounded to whole units, which at a scale
    // of 2 would lose every odd pixel; the position in the window keeps the fraction, and
    // this widget is the window.
    picker_.press(*this, to_picture(event->scenePosition()));
}

void CropOverlay::mouseMoveEvent(QMouseEvent* event) {
    picker_.pointer_on(*this);
    if (!(event->buttons() & Qt::LeftButton)) return;
    picker_.move(*this, to_picture(event->scenePosition()));
}

void CropOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    picker_.release(*this, to_picture(event->scenePosition()));
}

void CropOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            picker_.close_all();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            picker_.pick_monitor_under_pointer();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CropOverlay::enterEvent(QEnterEvent* event) {
    picker_.pointer_on(*this);
    QWidget::enterEvent(event);
}

}  // namespace quillmere
