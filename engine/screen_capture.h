#pragma once

#include <optional>

#include "engine/app_state.h"
#include "engine/picture.h"

namespace quillmere {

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
    // True when the desktop knows that nothing was drawn since the last grab returned, so that
    // picture may stand for a new one; a desktop that cannot tell says false.
    virtual bool unchanged_since_last_grab() { return false; }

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

}  // namespace quillmere
