#pragma once

#include "engine/desktop.h"
#include "engine/picture.h"
#include "engine/row_spans.h"

namespace quillmere {

// The rows of a picture cut from crop that pointer covers, counted from its top: [top, bottom),
// empty when it covers none.
RowSpan pointer_rows(const PointerImage& pointer, const Rect& crop);

// Draws pointer over picture by its alpha; the picture's top-left pixel lies at origin on the
// desktop. What falls outside the picture is left out; an image whose pixels do not match its
// size draws nothing.
void draw_pointer(Picture& picture, const PointerImage& pointer, Point origin);

}  // namespace quillmere
