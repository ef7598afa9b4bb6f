#include "engine/change_detector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/resample.h"
#include "engine/simd.h"

namespace quillmere {

namespace {

// ITU-R 601-2 luma in 16-bit fixed point, the weights summing to 65536, rounded to whole
// levels: the grey conversion of the common imaging libraries, bit for bit.
constexpr int LUMA_R = 19595;
constexpr int LUMA_G = 38470;
constexpr int LUMA_B = 7471;
constexpr int LUMA_HALF = 1 << 15;

std::int16_t grey_level(const std::uint8_t* rgb) {
    return static_cast<std::int16_t>(
        (rgb[0] * LUMA_R + rgb[1] * LUMA_G + rgb[2] * LUMA_B + LUMA_HALF) >> 16);
}

// Grey levels of one row.
void grey_row(const std::uint8_t* rgb, std::int16_t* grey, int width) {
    int x = 0;
#ifdef QUILLMERE_SSE2
    // Eight pixels per step, as four 64-bit lanes of two pixels each, every lane loaded from
    // one byte before its first pixel: B R0 G0 B0 R1 G1 B1 R. Its even bytes (B G0 R1 B1) and
    // odd bytes (R0 B0 G1 R) then hold all of pixel 0 in their low and all of pixel 1 in
    // their high 32 bits, so two multiply-adds give both grey levels with no byte shuffles.
    // The green weight does not fit 16 bits; green is doubled instead and weighed by half.
    constexpr int LUMA_G_HALF = LUMA_G / 2;
    static_assert(LUMA_G_HALF * 2 == LUMA_G);
    // Far enough ahead to hide memory latency on large pictures.
    constexpr int PREFETCH_BYTES = 1024;
    const __m128i even_weights =
        _mm_set_epi16(LUMA_B, LUMA_R, LUMA_G_HALF, 0, LUMA_B, LUMA_R, LUMA_G_HALF, 0);
    const __m128i odd_weights =
        _mm_set_epi16(0, LUMA_G_HALF, LUMA_B, LUMA_R, 0, LUMA_G_HALF, LUMA_B, LUMA_R);
    const __m128i even_factors = _mm_set_epi16(1, 1, 2, 1, 1, 1, 2, 1);
    const __m128i odd_factors = _mm_set_epi16(1, 2, 1, 1, 1, 2, 1, 1);
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    const __m128i half = _mm_set1_epi32(LUMA_HALF);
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
    grey[0] = grey_level(rgb);
    for (x = 1; x + 9 <= width; x += 8) {
        const std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(x) * 3;
        _mm_prefetch(reinterpret_cast<const char*>(p) + PREFETCH_BYTES, _MM_HINT_T0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x),
                         _mm_packs_epi32(two_pairs(p), two_pairs(p + 12)));
    }
#endif
    for (; x < width; ++x) {
        grey[x] = grey_level(rgb + static_cast<std::ptrdiff_t>(x) * 3);
    }
}

// A fixed-point sum with the half already added, rounded down to a level and clipped.
std::uint8_t clip8(std::int64_t sum) {
    return static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(sum >> LANCZOS_PRECISION_BITS, 0, 255));
}

constexpr std::int32_t ROUNDING_HALF = 1 << (LANCZOS_PRECISION_BITS - 1);

// Grey rows reduced together: each weight is loaded once for all of them.
constexpr int ROWS_AT_ONCE = 8;

using GreyRows = const std::int16_t* const (&)[ROWS_AT_ONCE];

#ifdef QUILLMERE_SSE2
// Sums over n levels from first of every row, weighed by 16-bit weights (n a multiple of 8).
void weighted_sums(GreyRows grey, int first, const std::int16_t* weights, int n,
                   std::int32_t (&sums)[ROWS_AT_ONCE]) {
    __m128i vector_sums[ROWS_AT_ONCE] = {};
    for (int k = 0; k < n; k += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k));
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            const __m128i levels =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey[r] + first + k));
            vector_sums[r] = _mm_add_epi32(vector_sums[r], _mm_madd_epi16(levels, w));
        }
    }
    for (int r = 0; r < ROWS_AT_ONCE; ++r) {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vector_sums[r]);
        sums[r] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
}
#endif

// The horizontal reduction of ROWS_AT_ONCE grey rows to 16 levels each, with the exact 32-bit
// weights, rounded and clipped as the grey picture it stands for would hold them.
void reduce_rows(GreyRows grey, const LanczosAxis& axis,
                 std::uint8_t (&out)[ROWS_AT_ONCE][HASH_SIZE]) {
    for (int i = 0; i < HASH_SIZE; ++i) {
        const int first = axis.first[i];
        std::int64_t sums[ROWS_AT_ONCE];
#ifdef QUILLMERE_SSE2
        // The high parts of the weights give each sum up to the low parts' share, which lies
        // between 0 and 255 times their total. Only where that share could carry a sum over a
        // level boundary are the low parts added in: with weights that fit 16 bits, never.
        const std::size_t at = static_cast<std::size_t>(i) * axis.short_taps;
        const int n = axis.short_count(i);
        std::int32_t high[ROWS_AT_ONCE];
        weighted_sums(grey, first, &axis.split_high[at], n, high);
        const std::int64_t low_most = std::int64_t{255} * axis.split_low_sum[i];
        bool low_matters = false;
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            sums[r] = (std::int64_t{high[r]} << axis.split_shift) + ROUNDING_HALF;
            low_matters |= (sums[r] >> LANCZOS_PRECISION_BITS) !=
                           ((sums[r] + low_most) >> LANCZOS_PRECISION_BITS);
        }
        if (low_matters) {
            std::int32_t low[ROWS_AT_ONCE];
            weighted_sums(grey, first, &axis.split_low[at], n, low);
            for (int r = 0; r < ROWS_AT_ONCE; ++r) {
                sums[r] += low[r];
            }
        }
#else
        const std::int32_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            std::int32_t sum = ROUNDING_HALF;
            for (int k = 0; k < axis.count[i]; ++k) {
                sum += grey[r][first + k] * w[k];
            }
            sums[r] = sum;
        }
#endif
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            out[r][i] = clip8(sums[r]);
        }
    }
}

// Adds one reduced row to every output row whose window holds it.
class VerticalReduction {
  public:
    explicit VerticalReduction(const LanczosAxis& axis) : axis_(axis) {}

    void add(int y, const std::uint8_t* row) {
        while (axis_.first[lowest_] + axis_.count[lowest_] <= y) {
            ++lowest_;
        }
        for (int i = lowest_; i < HASH_SIZE && axis_.first[i] <= y; ++i) {
            const std::int32_t w =
                axis_.weights[static_cast<std::size_t>(i) * axis_.taps + (y - axis_.first[i])];
            for (int x = 0; x < HASH_SIZE; ++x) {
                sums_[i * HASH_SIZE + x] += row[x] * w;
            }
        }
    }

    // Each level rounded and clipped as the grey picture it stands for would hold it.
    std::uint8_t level(int cell) const { return clip8(std::int64_t{sums_[cell]} + ROUNDING_HALF); }

  private:
    const LanczosAxis& axis_;
    int lowest_ = 0;
    std::array<std::int32_t, HASH_SIZE * HASH_SIZE> sums_{};
};

}  // namespace

AverageHash average_hash(const Picture& picture) {
    if (picture.empty()) {
        throw std::invalid_argument("cannot hash an empty picture");
    }
    const auto across = lanczos_axis(picture.width(), HASH_SIZE);
    const auto down = lanczos_axis(picture.height(), HASH_SIZE);
    // The grey rows, each followed by zeros that the padded weight windows may read.
    static thread_local std::vector<std::int16_t> grey_buffer;
    const std::size_t row_length = static_cast<std::size_t>(picture.width()) + across->short_taps;
    grey_buffer.assign(row_length * ROWS_AT_ONCE, 0);
    std::int16_t* grey[ROWS_AT_ONCE];
    for (int r = 0; r < ROWS_AT_ONCE; ++r) {
        grey[r] = grey_buffer.data() + row_length * r;
    }

    // Only the rows some output window holds take part.
    const int row_begin = down->first.front();
    const int row_end = down->first.back() + down->count.back();
    VerticalReduction vertical(*down);
    std::uint8_t reduced[ROWS_AT_ONCE][HASH_SIZE];
    for (int y = row_begin; y < row_end; y += ROWS_AT_ONCE) {
        // The last group may be short; its missing rows repeat the last row and are dropped.
        const int rows = std::min(ROWS_AT_ONCE, row_end - y);
        for (int r = 0; r < rows; ++r) {
            grey_row(picture.row(y + r), grey[r], picture.width());
        }
        const std::int16_t* group[ROWS_AT_ONCE];
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            group[r] = grey[std::min(r, rows - 1)];
        }
        reduce_rows(group, *across, reduced);
        for (int r = 0; r < rows; ++r) {
            vertical.add(y + r, reduced[r]);
        }
    }

    int sum = 0;
    for (int cell = 0; cell < HASH_SIZE * HASH_SIZE; ++cell) {
        sum += vertical.level(cell);
    }
    AverageHash hash;
    for (int cell = 0; cell < HASH_SIZE * HASH_SIZE; ++cell) {
        // level > sum / 256, kept in integers.
        hash[cell] = vertical.level(cell) * HASH_SIZE * HASH_SIZE > sum;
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
