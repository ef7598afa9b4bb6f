#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

class QFontMetrics;
class QPainter;

namespace quillmere {

// The instruction across the top of the crop picker, which has no title bar to carry it.
inline constexpr const char* OVERLAY_BANNER_TEXT = "拖动鼠标框选任意屏幕区域，ESC关闭";
// The banner's second line: the one-key pick of a whole monitor.
inline constexpr const char* OVERLAY_PICK_TEXT = "回车或空格键选取鼠标所在的整个屏幕";
inline const QColor BANNER_BACKGROUND{0x20, 0x20, 0x20};
inline const QColor LABEL_TEXT_COLOUR{0xff, 0xff, 0xff};

// The banner's text: the instruction, and the one-key pick on a line of its own.
QString overlay_banner();

// The read-out of a selection's size in picture pixels: "宽×高".
QString size_readout_text(QSize picture_size);

// The box a label of this text takes: the text's extent, every line of it, plus padding.
QSize label_box_size(const QFontMetrics& metrics, const QString& text);

// Where the banner goes: centred at the top of screen_area, in the painter's coordinates.
QRect banner_box(const QFontMetrics& metrics, const QRect& screen_area);

// Where the read-out goes: under the outline's lower right corner, or above its upper right
// corner when there is no room below; always inside bounds.
QRect size_readout_box(const QFontMetrics& metrics, const QString& text, const QRectF& outline,
                       const QRect& bounds);

// An opaque box of background with the text centred in it, in LABEL_TEXT_COLOUR.
void paint_label(QPainter& painter, const QRect& box, const QColor& background,
                 const QString& text);

}  // namespace quillmere
