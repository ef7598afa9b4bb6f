#pragma once

#include <optional>
#include <string_view>

namespace quillmere::receiver {

struct WebpInfo {
    int width = 0;
    int height = 0;
};

// The picture's size when the bytes start with a complete, valid WebP header; none otherwise.
std::optional<WebpInfo> read_webp_header(std::string_view bytes);

}  // namespace quillmere::receiver
