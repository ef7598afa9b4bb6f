#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::receiver {

// The strip's small copies: 136 x 80 on the page, twice that for 2x screens.
inline constexpr int THUMBNAIL_WIDTH = 272;
inline constexpr int THUMBNAIL_HEIGHT = 162;

// A WebP picture of THUMBNAIL_WIDTH x THUMBNAIL_HEIGHT made from a stored WebP picture, or
// none when the bytes are no picture of at most `max_pixels` pixels.
std::optional<std::string> make_thumbnail(std::string_view webp, std::uint64_t max_pixels);

}  // namespace quillmere::receiver
