#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace quillmere {

// The size of a window's inside: wanted where it fits, otherwise, each way, what the
// available area leaves once the frame is drawn around it.
QSize fitted_client_size(QSize wanted, QSize available, QMargins frame);

// Where a frame of frame_size goes so that it lies inside available, moved as little as
// possible from top_left; the top left corner wins when it cannot fit at all.
QPoint fitted_frame_position(QPoint top_left, QSize frame_size, const QRect& available);

// Keeps a window of fixed size inside its screen's available area (the screen without its
// panels): it takes the wanted size where that fits and shrinks to fit otherwise, frame
// included, and moves so that the title bar and every edge are on the screen. The user still
// cannot resize it. The frame is known only once the window manager has framed the window,
// so the fit is made again whenever the window is shown, exposed or moved; and whenever the
// screens change, when a window that no longer meets its screen moves onto the primary one.
class WindowFit final : public QObject {
  public:
    WindowFit(QWidget* window, QSize wanted);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fit();

    QWidget* window_;
    QSize wanted_;
    bool watching_handle_ = false;
};

}  // namespace quillmere
