// Any bytes as an uploaded picture.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "receiver/webp_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t MAX_PIXELS = 16'000'000;
    const auto checked = quillmere::receiver::check_webp(bytes, MAX_PIXELS);
    if (const auto* info = std::get_if<quillmere::receiver::WebpInfo>(&checked)) {
        // An accepted picture is within the limit it was checked against.
        if (info->width <= 0 || info->height <= 0 ||
            static_cast<std::uint64_t>(info->width) * static_cast<std::uint64_t>(info->height) >
                MAX_PIXELS) {
            __builtin_trap();
        }
    }
    return 0;
}
