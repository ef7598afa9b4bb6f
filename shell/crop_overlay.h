#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QWidget>

#include "engine/picture.h"

namespace quillmere {

class CropPicker;

// The overlay's opacity, and the share of the picture's brightness it shows without a
// compositor.
inline constexpr double OVERLAY_OPACITY = 0.85;

// How the overlay sets itself apart from the live desktop it copies.
enum class OverlayShade {
    window_opacity,  // the window is partly transparent; a compositor blends it
    painted,         // no compositor: the picture itself is painted darker by the same amount
};

// One monitor's window of the crop picker: it covers its screen exactly and shows that
// monitor's part of the frozen desktop picture, one picture pixel per device pixel, and maps
// its own positions to desktop pixels with the monitor's place and its screen's scale. What
// the user does on it goes to the CropPicker that owns it.
class CropOverlay final : public QWidget {
    Q_OBJECT

  public:
    // part is the monitor's share of the picture, as it is to be shown.
    CropOverlay(CropPicker& picker, QScreen* screen, const Rect& monitor, QImage part,
                QWidget* parent);

    // Covers the screen, shows the window and, when take_keyboard, takes the keyboard.
    void open(bool take_keyboard);

    // Follows its monitor to where it is now in desktop pixels, after a change of the layout;
    // the frozen picture stays as it was.
    void relocate(const Rect& monitor);

    QScreen* monitor_screen() const { return screen_; }
    // In whole-desktop picture pixels.
    const Rect& monitor() const { return monitor_; }
    // The desktop pixel at a position in this window, not clamped.
    Point to_picture(QPointF widget_pos) const;
    QRectF to_widget(const Rect& area) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    // Device pixels per unit each way.
    QPointF scale() const;
    void paint_labels(QPainter& painter) const;

    CropPicker& picker_;
    QPointer<QScreen> screen_;
    Rect monitor_;
    QImage part_;
};

}  // namespace quillmere
