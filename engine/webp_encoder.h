#pragma once

#include <cstdint>
#include <vector>

#include "engine/picture.h"

namespace quillmere {

// Lossy WebP at the given quality (0-100); throws std::runtime_error when encoding fails.
std::vector<std::uint8_t> encode_webp(const Picture& picture, int quality);

}  // namespace quillmere
