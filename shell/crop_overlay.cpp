#include "shell/crop_overlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QTimer>

#include "shell/overlay_labels.h"
#include "shell/warning_box.h"

namespace quillmere {

namespace {

const QColor CANVAS_COLOUR{0x10, 0x10, 0x10};
const QColor OUTLINE_COLOUR{0xff, 0x33, 0x33};
constexpr double OUTLINE_WIDTH = 3.0;  // picture pixels
constexpr double OVERLAY_OPACITY = 0.85;

// What a window of OVERLAY_OPACITY over black would show: each channel times the opacity.
QImage darkened(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setOpacity(OVERLAY_OPACITY);
    painter.drawImage(0, 0, picture);
    return result;
}

}  // namespace

CropOverlay::CropOverlay(QImage desktop, OverlayShade shade, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      desktop_(std::move(desktop)),
      shade_(shade),
      shown_(shade == OverlayShade::painted ? darkened(desktop_) : desktop_) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString::fromUtf8(OVERLAY_BANNER_TEXT));
    setWindowOpacity(OVERLAY_OPACITY);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

void CropOverlay::open() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A Wayland client cannot place its windows; a full-screen one covers the output,
        // which is what the shared stream shows.
        showFullScreen();
    } else {
        // The whole-desktop picture starts at the virtual desktop's top-left corner, so that
        // is where the overlay goes, covering every monitor.
        const QScreen* screen = QGuiApplication::primaryScreen();
        setGeometry(screen != nullptr ? screen->virtualGeometry()
                                      : QRect(QPoint(0, 0), desktop_.size()));
        show();
    }
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

// The overlay spans the whole desktop in Qt's device-independent units while the picture has
// the desktop's real pixels, so a widget position maps to the picture linearly:
//   picture_x = round(widget_x * picture_width / widget_width), likewise for y,
// clamped to the picture (its right and bottom edges included, as a corner may lie there).
// With a display scale of s this is picture_x = round(widget_x * s), which gives back the
// screen pixel the pointer is on even when s is not a whole number; a monitor left of or
// above the primary one only moves the virtual desktop's origin, which is the widget's origin.
double CropOverlay::picture_per_widget_x() const {
    return width() > 0 ? static_cast<double>(desktop_.width()) / width() : 1.0;
}

double CropOverlay::picture_per_widget_y() const {
    return height() > 0 ? static_cast<double>(desktop_.height()) / height() : 1.0;
}

QPointF CropOverlay::event_position(const QMouseEvent& event) const {
    // The widget-local and global positions arrive rounded to whole device-independent
    // pixels, which at a display scale of 2 would lose every odd screen pixel; the position
    // in the window keeps the fraction, and this widget is the window.
    return event.scenePosition();
}

Point CropOverlay::to_picture(QPointF widget_pos) const {
    const int x = static_cast<int>(std::lround(widget_pos.x() * picture_per_widget_x()));
    const int y = static_cast<int>(std::lround(widget_pos.y() * picture_per_widget_y()));
    return Point{std::clamp(x, 0, desktop_.width()), std::clamp(y, 0, desktop_.height())};
}

QRectF CropOverlay::to_widget(const Rect& area) const {
    return QRectF(area.left / picture_per_widget_x(), area.top / picture_per_widget_y(),
                  area.width / picture_per_widget_x(), area.height / picture_per_widget_y());
}

void CropOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), CANVAS_COLOUR);
    painter.drawImage(to_widget(Rect{0, 0, desktop_.width(), desktop_.height()}), shown_);
    if (const auto outline = selection_.outline()) {
        QPen pen(OUTLINE_COLOUR);
        pen.setWidthF(OUTLINE_WIDTH / picture_per_widget_x());
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(to_widget(*outline));
    }
    paint_labels(painter);
}

void CropOverlay::paint_labels(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    // The banner goes to the top of the primary monitor, where the user looks first; the
    // overlay's origin is the virtual desktop's.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen_area =
        primary != nullptr ? primary->geometry().translated(-geometry().topLeft()) : rect();
    paint_label(painter, banner_box(metrics, screen_area), BANNER_BACKGROUND,
                QString::fromUtf8(OVERLAY_BANNER_TEXT));
    if (!selection_.dragging()) return;
    const auto outline = selection_.outline();
    if (!outline) return;
    const QString text = size_readout_text(QSize(outline->width, outline->height));
    const QRectF box = to_widget(*outline);
    paint_label(painter, size_readout_box(metrics, text, box, rect()), OUTLINE_COLOUR, text);
}

void CropOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        close();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    selection_.press(to_picture(event_position(*event)));
    update();
}

void CropOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    selection_.move(to_picture(event_position(*event)));
    update();
}

void CropOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto result = selection_.release(to_picture(event_position(*event)));
    update();
    if (!result) return;
    if (result->verdict == SelectionResult::Verdict::too_small) {
        // Once this handler has returned and the outline is painted, not inside the release.
        QTimer::singleShot(0, this, [this] { warn_too_small(); });
        return;
    }
    emit area_chosen(result->area);
    close();
}

void CropOverlay::warn_too_small() {
    show_warning_box(this, QStringLiteral("范围过小"), QStringLiteral("框选区域不能太小！"));
}

void CropOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quillmere
