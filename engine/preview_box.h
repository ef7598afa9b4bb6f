#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/picture.h"

namespace quillmere {

// The preview box in one word, so the UI can publish it without a lock: bit 63 says it can
// be seen, bits 32-62 hold the width and bits 0-31 the height.
struct PreviewBox {
    Size bounds;
    bool visible = false;

    std::uint64_t pack() const {
        const auto width = static_cast<std::uint64_t>(std::max(bounds.width, 0)) & 0x7fffffffU;
        const auto height = static_cast<std::uint64_t>(std::max(bounds.height, 0)) & 0xffffffffU;
        return (std::uint64_t{visible} << 63) | (width << 32) | height;
    }
    static PreviewBox unpack(std::uint64_t word) {
        return {
            {static_cast<int>((word >> 32) & 0x7fffffffU), static_cast<int>(word & 0xffffffffU)},
            (word >> 63) != 0};
    }
};

// Which capture the preview shows, at which size.
struct PreviewShown {
    std::uint64_t capture = 0;
    Size bounds;
    friend bool operator==(const PreviewShown&, const PreviewShown&) = default;
};

}  // namespace quillmere
