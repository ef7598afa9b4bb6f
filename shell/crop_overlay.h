#pragma once

#include <QImage>
#include <QWidget>

#include "engine/picture.h"
#include "shell/crop_selection.h"

namespace quillmere {

// How the overlay sets itself apart from the live desktop it copies.
enum class OverlayShade {
    window_opacity,  // the window is partly transparent; a compositor blends it
    painted,         // no compositor: the picture itself is painted darker by the same amount
};

// The frozen, dimmed copy of the whole desktop on which the user drags out the watched area,
// with its instruction in a banner at the top and the outline's size beside it while dragging.
// It shows the warning for a too small selection itself; an accepted one is handed on through
// area_chosen and the overlay closes. Escape or the right button closes it without a word.
class CropOverlay final : public QWidget {
    Q_OBJECT

  public:
    // desktop is a grab of the whole desktop; the overlay deletes itself when closed.
    explicit CropOverlay(QImage desktop, OverlayShade shade = OverlayShade::window_opacity,
                         QWidget* parent = nullptr);

    // Places the overlay over the whole desktop, shows it and takes the keyboard.
    void open();

    const QImage& desktop_picture() const { return desktop_; }
    OverlayShade shade() const { return shade_; }
    const CropSelection& selection() const { return selection_; }

  signals:
    // In whole-desktop picture pixels, at least MIN_SELECTION_SIDE each way.
    void area_chosen(quillmere::Rect area);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPointF event_position(const QMouseEvent& event) const;
    Point to_picture(QPointF widget_pos) const;
    QRectF to_widget(const Rect& area) const;
    double picture_per_widget_x() const;
    double picture_per_widget_y() const;

    void paint_labels(QPainter& painter) const;
    void warn_too_small();

    QImage desktop_;
    OverlayShade shade_;
    // desktop_ as shown: a darkened copy when the shade is painted.
    QImage shown_;
    CropSelection selection_;
};

}  // namespace quillmere
