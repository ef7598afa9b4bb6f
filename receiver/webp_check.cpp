#include "receiver/webp_check.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <webp/decode.h>

namespace quillmere::receiver {
namespace {

// The decoded copy is only looked at for success, so a thumbnail is enough.
constexpr int CHECK_SIZE = 16;
constexpr std::size_t RIFF_HEADER = 8;  // "RIFF" and the size of what follows

// The length the RIFF header gives the whole file; none when the bytes are too short for it.
std::optional<std::uint64_t> riff_length(std::string_view bytes) {
    if (bytes.size() < RIFF_HEADER) {
        return std::nullopt;
    }
    std::uint64_t size = 0;
    for (int i = 3; i >= 0; --i) {
        size = (size << 8) | static_cast<unsigned char>(bytes[4 + i]);
    }
    return size + RIFF_HEADER;
}

struct DecodedBufferFree {
    void operator()(WebPDecBuffer* buffer) const { WebPFreeDecBuffer(buffer); }
};

}  // namespace

std::variant<WebpInfo, WebpProblem> check_webp(std::string_view bytes, std::uint64_t max_pixels) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) {
        return WebpProblem::NotWebp;
    }
    const auto length = riff_length(bytes);
    if (!length || *length > bytes.size()) {
        return WebpProblem::Damaged;
    }
    if (*length < bytes.size()) {
        return WebpProblem::TrailingBytes;
    }
    const WebpInfo info{config.input.width, config.input.height};
    if (config.input.has_animation) {
        return WebpProblem::Animated;
    }
    if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) >
        max_pixels) {
        return WebpProblem::TooManyPixels;
    }
    config.options.use_scaling = 1;
    config.options.scaled_width = std::min(info.width, CHECK_SIZE);
    config.options.scaled_height = std::min(info.height, CHECK_SIZE);
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    const std::unique_ptr<WebPDecBuffer, DecodedBufferFree> output(&config.output);
    return status == VP8_STATUS_OK ? std::variant<WebpInfo, WebpProblem>(info)
                                   : WebpProblem::Damaged;
}

}  // namespace quillmere::receiver
