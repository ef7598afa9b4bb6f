#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/picture.h"

namespace quillmere {

// Fraction bits of the fixed-point weights; leaves room for 8-bit samples and the sum's sign.
inline constexpr int LANCZOS_PRECISION_BITS = 32 - 8 - 2;

// Weights of one axis of an antialiased Lanczos-3 resize from in_size to out_size samples:
// output i is the sum over k < count[i] of sample(first[i] + k) * weights[i * taps + k],
// in fixed point with LANCZOS_PRECISION_BITS fraction bits. When shrinking, the filter is
// stretched by the reduction factor so every input sample contributes.
//
// short_weights hold the same windows as 16-bit numbers with short_bits fraction bits for
// SIMD multiply-add: window i starts at short_weights[i * short_taps], is zero-padded to
// short_count(i) (a multiple of 8) and sums to exactly 1 << short_bits. short_bits is as
// large as 16-bit weights allow, at most LANCZOS_PRECISION_BITS, and 8-bit samples never
// overflow a 32-bit sum.
//
// split_high and split_low hold the exact weights once more, for 16-bit multiply-adds that
// must add up to exactly the sums the 32-bit weights give: weight = (high << split_shift) + low
// with 0 <= low < 1 << split_shift, and split_shift as small as lets every high part fit 16
// bits (0 when the weights themselves do). They are laid out and padded like short_weights;
// split_low_sum[i] is the sum of window i's low parts.
struct LanczosAxis {
    int in_size = 0;
    int out_size = 0;
    int taps = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;

    static constexpr int SHORT_SAMPLE_MAX = 255;
    int short_bits = 0;
    int short_taps = 0;
    std::vector<std::int16_t> short_weights;
    int short_count(int i) const { return (count[i] + 7) & ~7; }

    int split_shift = 0;
    std::vector<std::int16_t> split_high;
    std::vector<std::int16_t> split_low;
    std::vector<std::int32_t> split_low_sum;
};

// The weights for one size pair, computed once and shared; safe from any thread.
std::shared_ptr<const LanczosAxis> lanczos_axis(int in_size, int out_size);

// Antialiased Lanczos-3 resize of an RGB picture to exactly width x height, whatever the
// aspect ratio. Throws std::invalid_argument for an empty source or target.
Picture resize_lanczos(const Picture& source, int width, int height);

}  // namespace quillmere
