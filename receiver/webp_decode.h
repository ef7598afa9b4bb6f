#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/picture.h"

namespace quillmere::receiver {

// The whole picture in RGB, or none when the bytes are no single WebP picture of at most
// `max_pixels` pixels.
std::optional<Picture> decode_webp(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace quillmere::receiver
