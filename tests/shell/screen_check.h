#pragma once

#include <algorithm>
#include <cstdlib>
#include <set>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <QWidget>

#include "shell/overlay_labels.h"

namespace quillmere::testing {

// The whole screen as the desktop shows it, in device pixels.
inline QImage screen_image() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// A rectangle in Qt's logical screen units, in device pixels.
inline QRect to_device(const QRect& logical) {
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toRect();
}

// Whether the screen shows the banner of an overlay on the primary screen: its paint has
// reached the screen.
inline bool banner_on_screen(const QWidget& overlay) {
    const QRect banner = to_device(banner_box(overlay.fontMetrics(), overlay.geometry()));
    return screen_image().pixelColor(banner.topLeft() + QPoint(3, 3)) == BANNER_BACKGROUND;
}

// The share of pixels that differ by more than tolerance in some channel; 1 when the sizes
// differ.
inline double mismatch(const QImage& a, const QImage& b, int tolerance = 40) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            differing += std::abs(qRed(p) - qRed(q)) > tolerance ||
                         std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                         std::abs(qBlue(p) - qBlue(q)) > tolerance;
        }
    }
    return double(differing) / (double(x.width()) * x.height());
}

inline int colour_count(const QImage& image) {
    std::set<QRgb> colours;
    for (int row = 0; row < image.height(); ++row)
        for (int col = 0; col < image.width(); ++col) colours.insert(image.pixel(col, row));
    return static_cast<int>(colours.size());
}

// White text centred in a box of one colour, drawn here with the given font: what a label of
// that text should look like on the screen, in device pixels.
inline QImage rendered_label(QSize logical_size, const QFont& font, QColor background,
                             const QString& text) {
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    QImage image((QSizeF(logical_size) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), logical_size), Qt::AlignCenter, text);
    return image;
}

}  // namespace quillmere::testing
