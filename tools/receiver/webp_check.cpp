#include "tools/receiver/webp_check.h"

#include <cstdint>

#include <webp/decode.h>

namespace quillmere::receiver {

std::optional<WebpInfo> read_webp_header(std::string_view bytes) {
    WebPBitstreamFeatures features{};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
        return std::nullopt;
    }
    return WebpInfo{features.width, features.height};
}

}  // namespace quillmere::receiver
