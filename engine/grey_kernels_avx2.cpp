// The grey kernels for processors with AVX2; this file alone is built with -mavx2 and is only
// called once the processor has been seen to support it.
#include <immintrin.h>

#include "engine/grey_kernels.h"
#include "engine/grey_luma.h"

namespace quillmere {

namespace {

void avx2_grey_row(const std::uint8_t* rgb, std::int16_t* grey, int width) {
    // The SSE2 kernel's layout on twice the width: eight 64-bit lanes of two pixels each, every
    // lane loaded from one byte before its first pixel (B R0 G0 B0 R1 G1 B1 R), so that the
    // even and the odd bytes hold each pixel whole in one 32-bit half.
    constexpr int PREFETCH_BYTES = 1024;
    const __m256i even_weights =
        _mm256_set_epi16(luma::B, luma::R, luma::G_HALF, 0, luma::B, luma::R, luma::G_HALF, 0,
                         luma::B, luma::R, luma::G_HALF, 0, luma::B, luma::R, luma::G_HALF, 0);
    const __m256i odd_weights =
        _mm256_set_epi16(0, luma::G_HALF, luma::B, luma::R, 0, luma::G_HALF, luma::B, luma::R, 0,
                         luma::G_HALF, luma::B, luma::R, 0, luma::G_HALF, luma::B, luma::R);
    const __m256i even_factors = _mm256_set_epi16(1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1);
    const __m256i odd_factors = _mm256_set_epi16(1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1);
    const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
    const __m256i half = _mm256_set1_epi32(luma::HALF);
    const auto lane = [](const std::uint8_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    // Pixels 0-3 in the low and 4-7 in the high 128 bits.
    const auto eight = [&](const std::uint8_t* p) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(lane(p - 1), lane(p + 5))),
            _mm_unpacklo_epi64(lane(p + 11), lane(p + 17)), 1);
        const __m256i even = _mm256_mullo_epi16(_mm256_and_si256(v, low_bytes), even_factors);
        const __m256i odd = _mm256_mullo_epi16(_mm256_srli_epi16(v, 8), odd_factors);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(even, even_weights),
                                             _mm256_madd_epi16(odd, odd_weights));
        return _mm256_srli_epi32(_mm256_add_epi32(sum, half), 16);
    };
    // As in the SSE2 kernel: the first pixel is done alone so that no load starts before the
    // row, and a pixel must remain after each step for its last load.
    grey[0] = luma::level(rgb);
    int x = 1;
    for (; x + 17 <= width; x += 16) {
        const std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(x) * 3;
        _mm_prefetch(reinterpret_cast<const char*>(p) + PREFETCH_BYTES, _MM_HINT_T0);
        // packs works within 128-bit halves: 0-3 8-11 | 4-7 12-15, put in order by the permute.
        const __m256i levels = _mm256_permute4x64_epi64(_mm256_packs_epi32(eight(p), eight(p + 24)),
                                                        _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), levels);
    }
    for (; x < width; ++x) {
        grey[x] = luma::level(rgb + static_cast<std::ptrdiff_t>(x) * 3);
    }
}

void avx2_weighted_sums(const std::int16_t* const* rows, int first, const std::int16_t* weights,
                        int n, std::int32_t* sums) {
    __m256i wide[GreyKernels::ROWS] = {};
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
        for (int r = 0; r < GreyKernels::ROWS; ++r) {
            const __m256i levels =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + first + k));
            wide[r] = _mm256_add_epi32(wide[r], _mm256_madd_epi16(levels, w));
        }
    }
    __m128i narrow[GreyKernels::ROWS];
    for (int r = 0; r < GreyKernels::ROWS; ++r) {
        narrow[r] =
            _mm_add_epi32(_mm256_castsi256_si128(wide[r]), _mm256_extracti128_si256(wide[r], 1));
    }
    if (k < n) {  // the last eight
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k));
        for (int r = 0; r < GreyKernels::ROWS; ++r) {
            const __m128i levels =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + first + k));
            narrow[r] = _mm_add_epi32(narrow[r], _mm_madd_epi16(levels, w));
        }
    }
    for (int r = 0; r < GreyKernels::ROWS; ++r) {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), narrow[r]);
        sums[r] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
}

}  // namespace

extern const GreyKernels AVX2_GREY_KERNELS;
const GreyKernels AVX2_GREY_KERNELS{"avx2", avx2_grey_row, avx2_weighted_sums};

}  // namespace quillmere
