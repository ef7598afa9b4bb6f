#pragma once

#include <cstdint>
#include <span>

#include "engine/change_detector.h"

namespace quillmere {

// The two inner loops of the average hash, written once per instruction set. Every set gives
// exactly the same numbers; only the speed differs.
struct GreyKernels {
    static constexpr int ROWS = 8;

    const char* name;
    // Grey levels of one RGB row: ITU-R 601-2 luma in 16-bit fixed point, rounded to whole
    // levels as convert("L") does.
    void (*grey_row)(const std::uint8_t* rgb, std::int16_t* grey, int width);
    // For each of ROWS grey rows, the sum of n levels from index first, weighed by 16-bit
    // weights; n is a multiple of 8, and the rows are readable that far.
    void (*weighted_sums)(const std::int16_t* const* rows, int first, const std::int16_t* weights,
                          int n, std::int32_t* sums);
};

// The kernel sets this processor runs, the fastest first.
std::span<const GreyKernels> grey_kernels();

// average_hash with a chosen kernel set, so tests can check every set the machine runs.
AverageHash average_hash(const Picture& picture, const GreyKernels& kernels);

}  // namespace quillmere
