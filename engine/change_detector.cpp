#include "engine/change_detector.h"

#include <cstdint>
#include <vector>

#include "engine/resample.h"

namespace quillmere {

namespace {

// ITU-R 601-2 luma in 16-bit fixed point (the three weights sum to 65536), rounded.
std::uint8_t grey(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>((rgb[0] * 19595 + rgb[1] * 38470 + rgb[2] * 7471 + 0x8000) >>
                                     16);
}

}  // namespace

AverageHash average_hash(const Picture& picture) {
    // The grey picture goes through the RGB resampler with one level in all three channels.
    Picture grey_picture(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.row(y);
        std::uint8_t* out = grey_picture.row(y);
        for (int x = 0; x < picture.width(); ++x, in += 3, out += 3) {
            out[0] = out[1] = out[2] = grey(in);
        }
    }
    const Picture small = resize_lanczos(grey_picture, HASH_SIZE, HASH_SIZE);
    std::vector<int> values(HASH_SIZE * HASH_SIZE);
    int sum = 0;
    for (int i = 0; i < HASH_SIZE * HASH_SIZE; ++i) {
        values[i] = small.data()[i * 3];
        sum += values[i];
    }
    AverageHash hash;
    for (int i = 0; i < HASH_SIZE * HASH_SIZE; ++i) {
        // value > sum / 256, kept in integers.
        hash[i] = values[i] * HASH_SIZE * HASH_SIZE > sum;
    }
    return hash;
}

std::string hash_to_hex(const AverageHash& hash) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex(hash.size() / 4, '0');
    for (std::size_t d = 0; d < hex.size(); ++d) {
        const int nibble =
            hash[d * 4] << 3 | hash[d * 4 + 1] << 2 | hash[d * 4 + 2] << 1 | hash[d * 4 + 3];
        hex[d] = DIGITS[nibble];
    }
    return hex;
}

std::optional<AverageHash> hash_from_hex(std::string_view hex) {
    AverageHash hash;
    if (hex.size() != hash.size() / 4) {
        return std::nullopt;
    }
    for (std::size_t d = 0; d < hex.size(); ++d) {
        const char c = hex[d];
        int nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        for (int b = 0; b < 4; ++b) {
            hash[d * 4 + b] = (nibble >> (3 - b)) & 1;
        }
    }
    return hash;
}

int hash_distance(const AverageHash& a, const AverageHash& b) {
    return static_cast<int>((a ^ b).count());
}

bool is_image_changed(const AverageHash& new_hash, const std::optional<AverageHash>& last_hash,
                      int threshold) {
    return !last_hash || hash_distance(new_hash, *last_hash) > threshold;
}

}  // namespace quillmere
