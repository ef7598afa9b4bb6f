#include "receiver/webp_check.h"

#include <algorithm>
#include <memory>

#include <webp/decode.h>

namespace quillmere::receiver {
namespace {

// The decoded copy is only looked at for success, so a thumbnail is enough.
constexpr int CHECK_SIZE = 16;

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
