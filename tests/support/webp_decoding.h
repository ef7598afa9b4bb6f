#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <webp/decode.h>

#include "engine/picture.h"

namespace quillmere::testing {

// A WebP file decoded to RGB, for tests that look at what was uploaded.
struct DecodedWebp {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb pixel(int x, int y) const {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

inline std::optional<DecodedWebp> decode_webp(const std::string& bytes) {
    DecodedWebp decoded;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint8_t* rgb = WebPDecodeRGB(data, bytes.size(), &decoded.width, &decoded.height);
    if (rgb == nullptr) return std::nullopt;
    decoded.rgb.assign(rgb, rgb + static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    WebPFree(rgb);
    return decoded;
}

// Lossy encoding moves flat colours a little.
inline bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

}  // namespace quillmere::testing
