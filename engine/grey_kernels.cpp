#include "engine/grey_kernels.h"

#include <array>

#include "engine/grey_luma.h"
#include "engine/simd.h"

namespace quillmere {

#ifdef QUILLMERE_AVX2
// In grey_kernels_avx2.cpp, built for AVX2.
extern const GreyKernels AVX2_GREY_KERNELS;
#endif

namespace {

void scalar_grey_row(const std::uint8_t* rgb, std::int16_t* grey, int width) {
    for (int x = 0; x < width; ++x) {
        grey[x] = luma::level(rgb + static_cast<std::ptrdiff_t>(x) * 3);
    }
}

void scalar_weighted_sums(const std::int16_t* const* rows, int first, const std::int16_t* weights,
                          int n, std::int32_t* sums) {
    for (int r = 0; r < GreyKernels::ROWS; ++r) {
        std::int32_t sum = 0;
        for (int k = 0; k < n; ++k) {
            sum += rows[r][first + k] * weights[k];
        }
        sums[r] = sum;
    }
}

#ifdef QUILLMERE_SSE2
void sse2_grey_row(const std::uint8_t* rgb, std::int16_t* grey, int width) {
    // Eight pixels per step, as four 64-bit lanes of two pixels each, every lane loaded from
    // one byte before its first pixel: B R0 G0 B0 R1 G1 B1 R. Its even bytes (B G0 R1 B1) and
    // odd bytes (R0 B0 G1 R) then hold all of pixel 0 in their low and all of pixel 1 in
    // their high 32 bits, so two multiply-adds give both grey levels with no byte shuffles.
    // Far enough ahead to hide memory latency on large pictures.
    constexpr int PREFETCH_BYTES = 1024;
    const __m128i even_weights =
        _mm_set_epi16(luma::B, luma::R, luma::G_HALF, 0, luma::B, luma::R, luma::G_HALF, 0);
    const __m128i odd_weights =
        _mm_set_epi16(0, luma::G_HALF, luma::B, luma::R, 0, luma::G_HALF, luma::B, luma::R);
    const __m128i even_factors = _mm_set_epi16(1, 1, 2, 1, 1, 1, 2, 1);
    const __m128i odd_factors = _mm_set_epi16(1, 2, 1, 1, 1, 2, 1, 1);
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    const __m128i half = _mm_set1_epi32(luma::HALF);
    const auto two_pairs = [&](const std::uint8_t* p) {
        const __m128i v =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 5)));
        const __m128i even = _mm_mullo_epi16(_mm_and_si128(v, low_bytes), even_factors);
        const __m128i odd = _mm_mullo_epi16(_mm_srli_epi16(v, 8), odd_factors);
        const __m128i sum =
            _mm_add_epi32(_mm_madd_epi16(even, even_weights), _mm_madd_epi16(odd, odd_weights));
        return _mm_srli_epi32(_mm_add_epi32(sum, half), 16);
    };
    // The first pixel goes through the plain loop so that no load starts before the row; the
    // last load ends on the first byte after the eighth pixel, so a ninth one must remain.
    grey[0] = luma::level(rgb);
    int x = 1;
    for (; x + 9 <= width; x += 8) {
        const std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(x) * 3;
        _mm_prefetch(reinterpret_cast<const char*>(p) + PREFETCH_BYTES, _MM_HINT_T0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x),
                         _mm_packs_epi32(two_pairs(p), two_pairs(p + 12)));
    }
    scalar_grey_row(rgb + static_cast<std::ptrdiff_t>(x) * 3, grey + x, width - x);
}

void sse2_weighted_sums(const std::int16_t* const* rows, int first, const std::int16_t* weights,
                        int n, std::int32_t* sums) {
    __m128i vector_sums[GreyKernels::ROWS] = {};
    for (int k = 0; k < n; k += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k));
        for (int r = 0; r < GreyKernels::ROWS; ++r) {
            const __m128i levels =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + first + k));
            vector_sums[r] = _mm_add_epi32(vector_sums[r], _mm_madd_epi16(levels, w));
        }
    }
    for (int r = 0; r < GreyKernels::ROWS; ++r) {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vector_sums[r]);
        sums[r] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
}
#endif

}  // namespace

std::span<const GreyKernels> grey_kernels() {
    struct List {
        std::array<GreyKernels, 3> sets{};
        std::size_t count = 0;
        void add(const GreyKernels& kernels) { sets[count++] = kernels; }
    };
    static const List list = [] {
        List found;
#ifdef QUILLMERE_AVX2
        if (__builtin_cpu_supports("avx2")) {
            found.add(AVX2_GREY_KERNELS);
        }
#endif
#ifdef QUILLMERE_SSE2
        found.add({"sse2", sse2_grey_row, sse2_weighted_sums});
#endif
        found.add({"scalar", scalar_grey_row, scalar_weighted_sums});
        return found;
    }();
    return {list.sets.data(), list.count};
}

}  // namespace quillmere
