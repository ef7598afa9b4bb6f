#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QRect>

#include "engine/app_state.h"
#include "engine/picture.h"

class QEvent;
class QWidget;

namespace quillmere {

// The frame of window in whole-desktop pixels: Qt keeps a screen's top-left corner where the
// windowing system has it and scales distances from there by the screen's pixel ratio.
Rect desktop_frame(QRect frame, QRect screen_geometry, double pixel_ratio);

// Asks the system to leave window out of every screen capture (Windows 10 2004 and later);
// false where it cannot, and then the window must be left out of the change test instead.
bool exclude_from_capture(QWidget& window);

// Keeps AppState::own_windows up to date with the frames, in desktop pixels, of the visible
// windows of main's family that the system does not keep out of capture: main itself and
// the dialogs and pop-ups that belong to it, looked at again whenever a window is shown,
// hidden, moved or resized. The area overlay, which shows the desktop itself, is not one of
// them. Where the windowing system never tells a window where it is (Wayland), nothing is
// published.
class OwnWindows final : public QObject {
  public:
    OwnWindows(std::shared_ptr<AppState> state, QWidget& main);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void publish();
    bool is_own(const QWidget& window) const;

    std::shared_ptr<AppState> state_;
    QWidget& main_;
    bool knows_positions_;
    bool publish_pending_ = false;
};

}  // namespace quillmere
