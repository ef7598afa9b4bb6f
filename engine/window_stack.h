#pragma once

#include <vector>

#include "engine/picture.h"

namespace quillmere {

// The parts of frames that show on a desktop whose shown top-level windows are stack, bottom
// first: each frame is matched with the window that holds it (the one sharing the most with
// it, if they share nine tenths of both: a window system's frame and a toolkit's idea of it
// may differ by a pixel of rounding) and cut by the windows above. A frame that no window
// holds is kept whole. All in desktop pixels.
std::vector<Rect> uncovered_parts(const std::vector<Rect>& frames, const std::vector<Rect>& stack);

}  // namespace quillmere
