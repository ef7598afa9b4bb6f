#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/picture.h"
#include "engine/picture_rows.h"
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
    // The parts of the given top-level windows (their frames, in desktop pixels) that no
    // other window covers; by default the frames as they are, for a backend that cannot tell.
    virtual std::vector<Rect> uncovered(const std::vector<Rect>& frames) { return frames; }

    Picture grab_whole() {
        const Size whole = size();
        return grab(Rect{0, 0, whole.width, whole.height});
    }
};

// Paints the square of CURSOR_RADIUS around the pointer in the colour 3 pixels right of and
// below it; pointer is in whole-desktop pixels, crop is where picture was cut from.
void paint_over_pointer(Picture& picture, Point pointer, const Rect& crop);

// crop_area cut out of a fresh grab, the pointer painted over when hide_cursor_var is on.
// Logs "截图异常：{error}" and returns none when the grab fails.
std::optional<Picture> capture_screen(Desktop& desktop, const AppState& state);

// How a scan's picture came about: a whole new grab, the previous picture with some rows
// grabbed anew, or the previous picture as it was.
enum class CaptureKind { grabbed, updated, reused };

// The scan loop's captures, as capture_screen makes them but with the program's own windows
// filled black, so that what they show (the preview of these very captures) never counts as
// a change of the screen. While the area, the own windows, the paint-over
// setting and, with paint-over on, the pointer are as they were, a scan grabs only the rows
// the desktop's watch says may have changed, and none when there are none: the rest of a
// whole grab would give the very pixels the previous capture had. With paint-over off the
// pointer is not in the picture (grabs never show it), so it is not read. The caller keeps
// what it needs of each capture (a hash, a preview): once a scan ends, a watched area's
// pixels are let go of. Without a watch every scan grabs whole, into the same buffer.
class ScanCapture {
  public:
    // Logs as capture_screen does and returns none when the capture fails; otherwise rows()
    // holds what is new. context rows either side of every changed row are grabbed with it,
    // for a caller whose filter reads them too.
    std::optional<CaptureKind> capture(Desktop& desktop, const AppState& state, int context = 0);
    // As capture, but grabs the whole area whatever the watch says.
    std::optional<CaptureKind> capture_whole(Desktop& desktop, const AppState& state);
    // Whether the area is known to be as the last capture took it: the same conditions, and
    // the desktop's watch saw nothing drawn there since. Grabs nothing; false when unsure.
    bool known_unchanged(Desktop& desktop, const AppState& state);
    // Grabs the last capture's area whole again, as it was taken but without logging, for
    // callers outside a scan; the screen may have changed meanwhile, so this is a new
    // picture. False, keeping nothing, when there was no capture or the grab fails.
    bool grab_again(Desktop& desktop);
    // The last capture's new rows: the whole picture after a grab, the rows grabbed anew
    // after an update, none after a reuse and after end_scan() of a watched area.
    const PictureRows& rows() const { return rows_; }
    // Whether the desktop tells this area's changes, so that an unchanged area is reused
    // rather than grabbed.
    bool watched() const { return watch_ != nullptr; }
    // Lets go of the pixels a watched area's later scans do not need: a whole picture, and
    // every row (their buffers are reused).
    void end_scan();
    // Frees the buffer and ends the watch, for a pause that may be long.
    void release();

  private:
    struct Conditions {
        Rect crop;
        bool hide_cursor = false;
        std::optional<Point> pointer;
        // The parts of the program's own windows that show.
        std::vector<Rect> own_windows;
        friend bool operator==(const Conditions&, const Conditions&) = default;
    };

    Conditions conditions_now(Desktop& desktop, const AppState& state);
    // The rows that may differ from the previous capture's under now; none when a whole
    // grab is needed.
    std::optional<RowSpans> rows_to_grab(const Conditions& now);
    // Starts the watch's next period, before a grab under now.
    void restart_watch(Desktop& desktop, const Conditions& now);
    // Grabs rows (all of them when none) under now into rows_; the failure's description
    // when it fails, and then nothing is kept.
    std::optional<std::string> grab(Desktop& desktop, const Conditions& now,
                                    const std::optional<RowSpans>& rows = std::nullopt);

    std::unique_ptr<ChangeWatch> watch_;
    bool watch_asked_ = false;
    // What the last capture was taken under; none while there is no good capture.
    std::optional<Conditions> previous_;
    PictureRows rows_;
};

}  // namespace quillmere
