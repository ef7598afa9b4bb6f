#pragma once

#include "engine/picture.h"

namespace quillmere {

// Antialiased Lanczos-3 resize of an RGB picture to exactly width x height, whatever the
// aspect ratio. Throws std::invalid_argument for an empty source or target.
Picture resize_lanczos(const Picture& source, int width, int height);

}  // namespace quillmere
