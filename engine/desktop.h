#pragma once

// The platform contract: what a desktop backend gives the engine. Platform code includes
// this header alone of the engine's.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture.h"
#include "engine/row_spans.h"

namespace quillmere {

class Desktop;

// Tells a caller that grabs the same rectangle again and again which of its rows it must
// grab anew. A backend answers from what the windowing system reports: drawing inside the
// rectangle (X11), a new frame of the stream (Wayland). Used from one thread at a time.
class ChangeWatch {
  public:
    virtual ~ChangeWatch() = default;

    // Starts a new period for box; call right before the grab whose picture is kept.
    virtual void start(const Rect& box) = 0;
    // The rows of the box given to start(), counted from its top, that may have changed
    // since that call: empty when none can have. None whenever the backend cannot tell which
    // (no start yet, a lost connection, a new frame of unknown content).
    virtual std::optional<RowSpans> changed_rows() = 0;
    // Where the pointer is, as desktop.pointer() tells it. A backend that reads the pointer
    // and the changes over one connection answers both in one exchange, so that
    // changed_rows() right after needs no exchange of its own.
    virtual std::optional<Point> pointer(Desktop& desktop);
};

// One monitor of the desktop: where its pixels lie in the whole-desktop picture and how the
// windowing system knows it, so that a window toolkit's screens can be matched with it.
struct MonitorPlace {
    // The windowing system's name of the monitor (an output name, a device name); empty
    // when it gives none.
    std::string name;
    // In whole-desktop picture pixels.
    Rect area;
    // Where the windowing system puts the monitor's top-left corner in its own coordinates
    // (those of its windows), when that is known.
    std::optional<Point> layout_origin;
    bool primary = false;
    friend bool operator==(const MonitorPlace&, const MonitorPlace&) = default;
};

// Whether area shares no pixel with any of the monitors.
bool lies_off_every_monitor(const Rect& area, const std::vector<MonitorPlace>& monitors);

// The desktop as the engine sees it: one picture over all monitors, and the pointer, in
// whole-desktop picture pixels. Implementations are usable from any thread.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // The whole-desktop picture's size now. Throws std::runtime_error when it cannot be read.
    virtual Size size() = 0;
    // The box of the whole-desktop picture, always box's size; whatever lies outside the
    // desktop is black. Throws std::runtime_error when the grab fails or box is empty.
    virtual Picture grab(const Rect& box) = 0;
    // None when the pointer cannot be read, or is not in the pictures grabbed.
    virtual std::optional<Point> pointer() = 0;

    // As grab, into picture, whose buffer a backend reuses when it can; on failure picture
    // holds anything of any size.
    virtual void grab_into(const Rect& box, Picture& picture) { picture = grab(box); }
    // A new watch over this desktop's changes, or none when the backend cannot tell them
    // (then every scan grabs). Dropping the watch ends what the backend keeps for it.
    virtual std::unique_ptr<ChangeWatch> watch_changes() { return nullptr; }
    // The monitors, primary first; by default one covering the whole picture. Throws
    // std::runtime_error when they cannot be read.
    virtual std::vector<MonitorPlace> monitors();

    Picture grab_whole() {
        const Size whole = size();
        return grab(Rect{0, 0, whole.width, whole.height});
    }
};

}  // namespace quillmere
