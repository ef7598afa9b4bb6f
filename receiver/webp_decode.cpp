#include "receiver/webp_decode.h"

#include <cstdint>

#include <webp/decode.h>

namespace quillmere::receiver {

std::optional<Picture> decode_webp(std::string_view bytes, std::uint64_t max_pixels) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width <= 0 || features.height <= 0 ||
        static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height) >
            max_pixels) {
        return std::nullopt;
    }
    Picture picture(features.width, features.height);
    const std::size_t size = picture.stride() * static_cast<std::size_t>(picture.height());
    if (WebPDecodeRGBInto(data, bytes.size(), picture.data(), size,
                          static_cast<int>(picture.stride())) == nullptr) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace quillmere::receiver
