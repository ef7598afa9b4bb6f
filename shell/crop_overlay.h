#pragma once

#include <QImage>
#include <QWidget>

#include "engine/picture.h"
#include "shell/crop_selection.h"

namespace quillmere {

// The frozen, dimmed copy of the whole desktop on which the user drags out the watched area.
// It shows the warning for a too small selection itself; an accepted one is handed on through
// area_chosen and the overlay closes. Escape closes it without a word.
class CropOverlay final : public QWidget {
    Q_OBJECT

  public:
    // desktop is a grab of the whole desktop; the overlay deletes itself when closed.
    explicit CropOverlay(QImage desktop, QWidget* parent = nullptr);

    // Places the overlay over the whole desktop, shows it and takes the keyboard.
    void open();

    const QImage& desktop_picture() const { return desktop_; }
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

    QImage desktop_;
    CropSelection selection_;
};

}  // namespace quillmere
