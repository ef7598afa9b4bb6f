#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace quillmere::receiver {

struct WebpInfo {
    int width = 0;
    int height = 0;
};

enum class WebpProblem {
    NotWebp,        // no valid WebP header
    Animated,       // an animation, not one picture
    TooManyPixels,  // width x height over the limit
    Damaged,        // the header is fine but the picture does not decode: cut short or corrupt
    TrailingBytes,  // more follows the RIFF chunk than its header says: something appended
};

// The picture's size when the bytes hold one whole WebP picture of at most `max_pixels`
// pixels, and nothing else: a file that goes on after its RIFF chunk (a picture with a page
// appended) is refused. The picture is decoded to check it, scaled down so that memory stays small,
// and only after its declared size passed the limit.
std::variant<WebpInfo, WebpProblem> check_webp(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace quillmere::receiver
