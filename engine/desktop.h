#pragma once

// The platform contract: what a desktop backend gives the engine. Platform code includes
// this header alone of the engine's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture.h"
#include "engine/row_spans.h"

namespace quillmere {

class Desktop;

// The pointer as the windowing system draws it, placed on the desktop, for drawing into grabs
// that do not show it.
struct PointerImage {
    // Where its top-left pixel lies, in whole-desktop pixels: the pointer's position less its
    // hot spot.
    Point origin;
    Size size;
    // size.width * size.height pixels row by row, four bytes each: red, green and blue
    // premultiplied by alpha, then alpha.
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const PointerImage&, const PointerImage&) = default;
};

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
    // The pointer's picture, as desktop.pointer_image() tells it; a backend may answer it and
    // the changes in one exchange, as for pointer().
    virtual std::optional<PointerImage> pointer_image(Desktop& desktop);
};

// The user's session as it bears on watching the screen: kept awake while monitoring runs,
// and whether the screen shows the desktop at all rather than a lock screen or a screen
// saver. Used from the monitor thread; implementations are usable from any thread.
class SessionGuard {
  public:
    virtual ~SessionGuard() = default;

    // Holds off the screen saver and idle sleep until release(); holding twice holds once.
    // Quietly does what the session allows.
    virtual void hold_awake() = 0;
    // Ends the hold; without one, nothing happens.
    virtual void release() = 0;
    // Whether the session is locked or a screen saver covers the screen, so that grabs would
    // show that instead of the desktop.
    virtual bool screen_hidden() = 0;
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
    // Where the pointer is, for painting over it; none when it cannot be read or the pictures
    // grabbed do not show it.
    virtual std::optional<Point> pointer() = 0;
    // The pointer's picture, for drawing into grabs that do not show it; none when they show
    // it already or it cannot be read.
    virtual std::optional<PointerImage> pointer_image() { return std::nullopt; }
    // The session this desktop is shown in; none when the backend cannot tell anything of it.
    virtual SessionGuard* session() { return nullptr; }

    // As grab, into picture, whose buffer a backend reuses when it can; on failure picture
    // holds anything of any size.
    virtual void grab_into(const Rect& box, Picture& picture) { picture = grab(box); }
    // A new watch over this desktop's changes, or none when the backend cannot tell them
    // (then every scan grabs). Dropping the watch ends what the backend keeps for it.
    virtual std::unique_ptr<ChangeWatch> watch_changes() { return nullptr; }
    // The monitors, primary first; by default one covering the whole picture. Throws
    // std::runtime_error when they cannot be read.
    virtual std::vector<MonitorPlace> monitors();
    // The parts of the given top-level windows (their frames, in desktop pixels) that no
    // other window covers; by default the frames as they are, for a backend that cannot tell.
    virtual std::vector<Rect> uncovered(const std::vector<Rect>& frames) { return frames; }

    Picture grab_whole() {
        const Size whole = size();
        return grab(Rect{0, 0, whole.width, whole.height});
    }
};

}  // namespace quillmere
