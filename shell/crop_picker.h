#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QObject>

#include "engine/desktop.h"
#include "engine/picture.h"
#include "shell/crop_overlay.h"
#include "shell/crop_selection.h"

class QScreen;
class QTimer;
class QWidget;

namespace quillmere {

// A Qt screen and the monitor it shows, in whole-desktop picture pixels.
struct OverlayScreen {
    QScreen* screen = nullptr;
    Rect monitor;
};

// Reads where the monitors are now; throws std::runtime_error when it cannot.
using MonitorReader = std::function<std::vector<MonitorPlace>()>;

// The Qt screens paired with monitors (see pair_screens); when none pairs, the primary
// screen with the whole picture of picture_size.
std::vector<OverlayScreen> overlay_screens(const std::vector<MonitorPlace>& monitors,
                                           Size picture_size);

// The crop picker: a frozen, dimmed copy of the whole desktop, one window per monitor, on
// which the user drags out the crop area, with the instruction in a banner and the
// outline's size beside it while dragging, both on the monitor under the pointer. A drag
// stays on the monitor where it started; Enter or Space takes the whole monitor under the
// pointer. It shows the warning for a too small selection itself; an accepted one is handed
// on through crop_area_chosen and every window closes. Escape or the right button on any window
// closes them all without a word; a screen that goes away takes its window with it, and the
// others follow their monitors to where the new layout puts them. The picker deletes itself
// once its last window has closed.
class CropPicker final : public QObject {
    Q_OBJECT

  public:
    // desktop is a grab of the whole desktop; the windows are parent's (top-level) children.
    // read_monitors tells where the monitors went after a change of the layout; without it
    // the windows keep their places.
    CropPicker(QImage desktop, std::vector<OverlayScreen> screens,
               OverlayShade shade = OverlayShade::window_opacity, QWidget* parent = nullptr,
               MonitorReader read_monitors = {});
    ~CropPicker() override;

    // Shows a window on every screen; the one under the pointer takes the keyboard.
    void open();
    void close_all();

    const QImage& desktop_picture() const { return desktop_; }
    OverlayShade shade() const { return shade_; }
    const CropSelection& selection() const { return selection_; }
    // The windows still open.
    std::vector<CropOverlay*> overlays() const;
    // The window that shows the banner: the one the pointer was last seen on.
    const CropOverlay* pointer_overlay() const { return pointer_overlay_; }
    // The window where the current or last drag started.
    const CropOverlay* drag_overlay() const { return drag_overlay_; }

    // What the windows report, in desktop pixels.
    void press(CropOverlay& overlay, Point at);
    void move(CropOverlay& overlay, Point to);
    void release(CropOverlay& overlay, Point at);
    void pointer_on(CropOverlay& overlay);
    void pick_monitor_under_pointer();

  signals:
    // In whole-desktop picture pixels, at least MIN_SELECTION_SIDE each way.
    void crop_area_chosen(quillmere::Rect area);

  private:
    void accept(const Rect& area);
    // Pairs the windows' screens with the monitors anew and moves each window to its own.
    void follow_layout();
    void forget(QObject* overlay);
    void update_all();
    CropOverlay* overlay_under_pointer() const;

    QImage desktop_;
    OverlayShade shade_;
    CropSelection selection_;
    // The windows open, each with its QObject, by which its end is told: a widget says it is
    // destroyed while it is no longer a CropOverlay.
    struct Open {
        CropOverlay* overlay;
        const QObject* object;
    };
    std::vector<Open> overlays_;
    CropOverlay* pointer_overlay_ = nullptr;
    CropOverlay* drag_overlay_ = nullptr;
    MonitorReader read_monitors_;
    QTimer* layout_settle_ = nullptr;
    bool closing_ = false;
};

}  // namespace quillmere
