#pragma once

#include <optional>

#include "engine/desktop.h"

namespace quillmere {

// The pointer as Windows draws it now (GetCursorInfo, then DrawIconEx), placed in the pixels of
// a whole-desktop picture whose top-left corner lies at origin in screen coordinates. None when
// the pointer is hidden or cannot be read.
std::optional<PointerImage> read_pointer_image(Point origin);

}  // namespace quillmere
