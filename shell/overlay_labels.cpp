#include "shell/overlay_labels.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace quillmere {

namespace {

constexpr int LABEL_PADDING_X = 10;
constexpr int LABEL_PADDING_Y = 4;
constexpr int LABEL_GAP = 6;

}  // namespace

QString overlay_banner() {
    return QString::fromUtf8(OVERLAY_BANNER_TEXT) + QLatin1Char('\n') +
           QString::fromUtf8(OVERLAY_PICK_TEXT);
}

QString size_readout_text(QSize picture_size) {
    return QStringLiteral("%1×%2").arg(picture_size.width()).arg(picture_size.height());
}

QSize label_box_size(const QFontMetrics& metrics, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int height = metrics.height() + (lines.size() - 1) * metrics.lineSpacing();
    return QSize(width + 2 * LABEL_PADDING_X, height + 2 * LABEL_PADDING_Y);
}

QRect banner_box(const QFontMetrics& metrics, const QRect& screen_area) {
    const QSize size = label_box_size(metrics, overlay_banner());
    return QRect(QPoint(screen_area.center().x() - size.width() / 2, screen_area.top()), size);
}

QRect size_readout_box(const QFontMetrics& metrics, const QString& text, const QRectF& outline,
                       const QRect& bounds) {
    const QSize size = label_box_size(metrics, text);
    const int right = static_cast<int>(std::lround(outline.right()));
    int x = right - size.width();
    int y = static_cast<int>(std::lround(outline.bottom())) + LABEL_GAP;
    if (y + size.height() > bounds.bottom()) {
        y = static_cast<int>(std::lround(outline.top())) - LABEL_GAP - size.height();
    }
    x = std::clamp(x, bounds.left(), std::max(bounds.left(), bounds.right() + 1 - size.width()));
    y = std::clamp(y, bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void paint_label(QPainter& painter, const QRect& box, const QColor& background,
                 const QString& text) {
    painter.fillRect(box, background);
    painter.setPen(LABEL_TEXT_COLOUR);
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace quillmere
