#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/app_state.h"
#include "engine/desktop.h"
#include "engine/picture.h"
#include "engine/picture_rows.h"
#include "engine/row_spans.h"

namespace quillmere {

// Paints the square of CURSOR_RADIUS around the pointer in the colour 3 pixels right of and
// below it; pointer is in whole-desktop pixels, crop is where picture was cut from.
void paint_over_pointer(Picture& picture, Point pointer, const Rect& crop);

// crop_area cut out of a fresh grab. With hide_cursor_var on, the pointer is painted over where
// the grab shows it; with it off, the pointer is drawn in where the grab lacks it. Either way
// the picture then looks as the check box says.
// Logs "截图异常：{error}" and returns none when the grab fails.
std::optional<Picture> capture_screen(Desktop& desktop, const AppState& state);

// How a scan's picture came about: a whole new grab, the previous picture with some rows
// grabbed anew, or the previous picture as it was.
enum class CaptureKind { grabbed, updated, reused };

// The scan loop's captures, as capture_screen makes them but with the program's own windows
// filled black, so that what they show (the preview of these very captures) never counts as
// a change of the screen. While the area, the own windows, the paint-over setting and the
// pointer (its place when painted over, its picture when drawn in) are as they were, a scan
// grabs only the rows the desktop's watch says may have changed, and none when there are none:
// the rest of a whole grab would give the very pixels the previous capture had. The caller
// keeps what it needs of each capture (a hash, a preview): once a scan ends, a crop area's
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
    // after an update, none after a reuse and after end_scan() of a crop area.
    const PictureRows& rows() const { return rows_; }
    // Whether the desktop tells this area's changes, so that an unchanged area is reused
    // rather than grabbed.
    bool watched() const { return watch_ != nullptr; }
    // Lets go of the pixels a crop area's later scans do not need: a whole picture, and
    // every row (their buffers are reused).
    void end_scan();
    // Frees the buffer and ends the watch, for a pause that may be long.
    void release();

  private:
    struct Conditions {
        Rect crop;
        bool hide_cursor = false;
        std::optional<Point> pointer;
        std::optional<PointerImage> pointer_image;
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
