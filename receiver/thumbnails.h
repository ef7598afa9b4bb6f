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

// Thumbnails live in a folder of their own under the store's folder, each under its picture's
// name, so that removing a picture removes `thumbnail_path(name)` beside it.
inline constexpr std::string_view THUMBNAIL_FOLDER = "thumbs";
// A picture's thumbnail, relative to the store's folder.
std::string thumbnail_path(std::string_view shot_name);

}  // namespace quillmere::receiver
