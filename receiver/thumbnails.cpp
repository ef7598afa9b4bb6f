#include "receiver/thumbnails.h"

#include <stdexcept>

#include "engine/resample.h"
#include "engine/webp_encoder.h"
#include "receiver/webp_decode.h"

namespace quillmere::receiver {
namespace {

// Small pictures show compression artefacts less than large ones; this keeps text legible.
constexpr int THUMBNAIL_QUALITY = 70;

}  // namespace

std::optional<std::string> make_thumbnail(std::string_view webp, std::uint64_t max_pixels) {
    const auto picture = decode_webp(webp, max_pixels);
    if (!picture) {
        return std::nullopt;
    }
    try {
        const auto bytes = encode_webp(resize_lanczos(*picture, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT),
                                       THUMBNAIL_QUALITY);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quillmere::receiver
