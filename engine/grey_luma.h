#pragma once

#include <cstdint>

namespace quillmere::luma {

// ITU-R 601-2 luma in 16-bit fixed point, the weights summing to 65536, rounded to whole
// levels: the grey conversion of the common imaging libraries, bit for bit.
inline constexpr int R = 19595;
inline constexpr int G = 38470;
inline constexpr int B = 7471;
inline constexpr int HALF = 1 << 15;
// Green's weight does not fit a signed 16-bit multiply-add; the SIMD kernels double green and
// weigh it by half.
inline constexpr int G_HALF = G / 2;
static_assert(G_HALF * 2 == G);

// Internal to each file that includes it: a file built for AVX2 includes it too, and a shared
// inline copy could be the one the linker keeps for every caller, AVX2 instructions and all.
static inline std::int16_t level(const std::uint8_t* rgb) {
    return static_cast<std::int16_t>((rgb[0] * R + rgb[1] * G + rgb[2] * B + HALF) >> 16);
}

}  // namespace quillmere::luma
