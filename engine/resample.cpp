#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/simd.h"

namespace quillmere {

namespace {

constexpr double LANCZOS_SUPPORT = 3.0;
// Size pairs kept; a picture size changes only when the user picks a new area.
constexpr std::size_t AXIS_CACHE_SIZE = 16;

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    return (x >= -LANCZOS_SUPPORT && x < LANCZOS_SUPPORT) ? sinc(x) * sinc(x / LANCZOS_SUPPORT)
                                                          : 0.0;
}

std::int32_t to_fixed(double weight) {
    const double scaled = weight * (1 << LANCZOS_PRECISION_BITS);
    return static_cast<std::int32_t>(weight < 0 ? scaled - 0.5 : scaled + 0.5);
}

// The 16-bit copy of the weights: as many fraction bits as fit, each window rounded and then
// corrected at its largest weight so it sums to exactly one.
void add_short_weights(LanczosAxis& axis, const std::vector<double>& normalised) {
    constexpr int MAX_BITS = LANCZOS_PRECISION_BITS;
    constexpr double LIMIT = 32767.0;
    double peak = 0.0;
    double widest_sum = 0.0;
    for (int i = 0; i < axis.out_size; ++i) {
        double sum = 0.0;
        for (int k = 0; k < axis.count[i]; ++k) {
            const double w = std::abs(normalised[static_cast<std::size_t>(i) * axis.taps + k]);
            peak = std::max(peak, w);
            sum += w;
        }
        widest_sum = std::max(widest_sum, sum);
    }
    int bits = MAX_BITS;
    // Room for the correction of the largest weight, and for the sum of a whole window.
    while (bits > 0 && (peak * (1 << bits) + axis.taps > LIMIT ||
                        widest_sum * (1 << bits) * LanczosAxis::SHORT_SAMPLE_MAX > 2.0e9)) {
        --bits;
    }
    axis.short_bits = bits;
    axis.short_taps = (axis.taps + 7) & ~7;
    axis.short_weights.assign(static_cast<std::size_t>(axis.out_size) * axis.short_taps, 0);
    for (int i = 0; i < axis.out_size; ++i) {
        const double* w = &normalised[static_cast<std::size_t>(i) * axis.taps];
        std::int16_t* fixed = &axis.short_weights[static_cast<std::size_t>(i) * axis.short_taps];
        int sum = 0;
        int largest = 0;
        for (int k = 0; k < axis.count[i]; ++k) {
            fixed[k] = static_cast<std::int16_t>(std::lround(w[k] * (1 << bits)));
            sum += fixed[k];
            largest = fixed[k] > fixed[largest] ? k : largest;
        }
        fixed[largest] = static_cast<std::int16_t>(fixed[largest] + (1 << bits) - sum);
    }
}

// The exact weights as 16-bit high and low parts; needs short_taps.
void add_split_weights(LanczosAxis& axis) {
    const auto [lowest, highest] = std::minmax_element(axis.weights.begin(), axis.weights.end());
    int shift = 0;
    while ((*highest >> shift) > std::numeric_limits<std::int16_t>::max() ||
           (*lowest >> shift) < std::numeric_limits<std::int16_t>::min()) {
        ++shift;
    }
    axis.split_shift = shift;
    const std::size_t size = static_cast<std::size_t>(axis.out_size) * axis.short_taps;
    axis.split_high.assign(size, 0);
    axis.split_low.assign(size, 0);
    axis.split_low_sum.assign(axis.out_size, 0);
    for (int i = 0; i < axis.out_size; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * axis.short_taps;
        for (int k = 0; k < axis.count[i]; ++k) {
            const std::int32_t weight = axis.weights[static_cast<std::size_t>(i) * axis.taps + k];
            axis.split_high[at + k] = static_cast<std::int16_t>(weight >> shift);
            axis.split_low[at + k] = static_cast<std::int16_t>(weight & ((1 << shift) - 1));
            axis.split_low_sum[i] += axis.split_low[at + k];
        }
    }
}

std::shared_ptr<const LanczosAxis> make_axis(int in_size, int out_size) {
    auto axis = std::make_shared<LanczosAxis>();
    axis->in_size = in_size;
    axis->out_size = out_size;
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = LANCZOS_SUPPORT * filter_scale;
    const double inverse_filter_scale = 1.0 / filter_scale;
    axis->taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    axis->first.resize(out_size);
    axis->count.resize(out_size);
    axis->weights.assign(static_cast<std::size_t>(out_size) * axis->taps, 0);
    std::vector<double> normalised(axis->weights.size(), 0.0);
    for (int i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        // Truncation, not floor: the window edges are rounded half up from non-negative values.
        const int first = std::max(static_cast<int>(center - support + 0.5), 0);
        const int end = std::min(static_cast<int>(center + support + 0.5), in_size);
        const int count = end - first;
        double* w = &normalised[static_cast<std::size_t>(i) * axis->taps];
        double total = 0.0;
        for (int k = 0; k < count; ++k) {
            w[k] = lanczos3((k + first - center + 0.5) * inverse_filter_scale);
            total += w[k];
        }
        std::int32_t* fixed = &axis->weights[static_cast<std::size_t>(i) * axis->taps];
        for (int k = 0; k < count; ++k) {
            if (total != 0.0) {
                w[k] /= total;
            }
            fixed[k] = to_fixed(w[k]);
        }
        axis->first[i] = first;
        axis->count[i] = count;
    }
    add_short_weights(*axis, normalised);
    add_split_weights(*axis);
    return axis;
}

std::int16_t clip8(std::int32_t sum, int bits) {
    return static_cast<std::int16_t>(std::clamp((sum + (1 << (bits - 1))) >> bits, 0, 255));
}

// Both passes work on rows taken two at a time. The horizontal pass writes its two output rows
// interleaved value by value (a0 b0 a1 b1 ...) as 16-bit numbers; the vertical pass then
// weighs a pair of rows with one multiply-add per value.
struct PairRows {
    int first_row = 0;       // even
    std::size_t values = 0;  // per row, a multiple of 16
    std::vector<std::int16_t> data;

    std::int16_t* pair(int index) {
        return data.data() + static_cast<std::size_t>(index) * values * 2;
    }
    const std::int16_t* pair(int index) const {
        return data.data() + static_cast<std::size_t>(index) * values * 2;
    }
};

// Room the horizontal pass reuses from one pair of rows to the next. It is the caller's, not
// thread-local: a scan thread may end while the program exits, and then no destructor of
// its own may run.
struct RowPairScratch {
    std::vector<std::int16_t> taps_a;
    std::vector<std::int16_t> taps_b;
};

// Horizontal pass of rows a and b (b may repeat a) into one interleaved pair row.
void resample_row_pair(const std::uint8_t* a, const std::uint8_t* b, [[maybe_unused]] int in_width,
                       const LanczosAxis& axis, [[maybe_unused]] RowPairScratch& scratch,
                       std::int16_t* out) {
    const int bits = axis.short_bits;
    int i = 0;
#ifdef QUILLMERE_SSE2
    // For every pixel k, the 16-bit vector R(k) R(k+1) G(k) G(k+1) B(k) B(k+1) . . lets one
    // multiply-add apply two taps to all three channels. It is built from an 8-byte load, so
    // it exists for k <= in_width - 3; outputs whose windows reach further use the plain loop.
    std::vector<std::int16_t>& taps_a = scratch.taps_a;
    std::vector<std::int16_t>& taps_b = scratch.taps_b;
    const int built = std::max(in_width - 2, 0);
    taps_a.resize(static_cast<std::size_t>(built) * 8);
    taps_b.resize(static_cast<std::size_t>(built) * 8);
    const __m128i zero = _mm_setzero_si128();
    const auto tap_pairs = [&](const std::uint8_t* row, std::vector<std::int16_t>& to) {
        for (int k = 0; k < built; ++k) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 3 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&to[static_cast<std::size_t>(k) * 8]),
                             _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 3)), zero));
        }
    };
    const auto tap_pair = [](const std::vector<std::int16_t>& from, int k) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(&from[static_cast<std::size_t>(k) * 8]));
    };
    tap_pairs(a, taps_a);
    tap_pairs(b, taps_b);
    const __m128i half = _mm_set1_epi32(1 << (bits - 1));
    const __m128i high = _mm_set1_epi16(255);
    for (; i < axis.out_size; ++i) {
        const int first = axis.first[i];
        const int pairs = (axis.count[i] + 1) / 2;
        if (first + 2 * (pairs - 1) >= built) {
            break;
        }
        const std::int16_t* w = &axis.short_weights[static_cast<std::size_t>(i) * axis.short_taps];
        __m128i sum_a = half;
        __m128i sum_b = half;
        for (int p = 0; p < pairs; ++p) {
            const __m128i weight = _mm_set1_epi32(static_cast<std::uint16_t>(w[2 * p]) |
                                                  static_cast<std::uint32_t>(w[2 * p + 1]) << 16);
            sum_a = _mm_add_epi32(sum_a, _mm_madd_epi16(tap_pair(taps_a, first + 2 * p), weight));
            sum_b = _mm_add_epi32(sum_b, _mm_madd_epi16(tap_pair(taps_b, first + 2 * p), weight));
        }
        // Ra Ga Ba . Rb Gb Bb . -> Ra Rb Ga Gb Ba Bb . .; the last two land where the next
        // pixel goes and are overwritten by it.
        __m128i both = _mm_packs_epi32(_mm_srai_epi32(sum_a, bits), _mm_srai_epi32(sum_b, bits));
        both = _mm_min_epi16(_mm_max_epi16(both, zero), high);
        both = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(i) * 6), both);
    }
#endif
    for (; i < axis.out_size; ++i) {
        const std::int16_t* w = &axis.short_weights[static_cast<std::size_t>(i) * axis.short_taps];
        std::int32_t sums[6] = {};
        for (int k = 0; k < axis.count[i]; ++k) {
            const std::size_t at = static_cast<std::size_t>(axis.first[i] + k) * 3;
            for (int c = 0; c < 3; ++c) {
                sums[2 * c] += a[at + c] * w[k];
                sums[2 * c + 1] += b[at + c] * w[k];
            }
        }
        for (int v = 0; v < 6; ++v) {
            out[static_cast<std::size_t>(i) * 6 + v] = clip8(sums[v], bits);
        }
    }
}

PairRows resample_horizontal(const Picture& source, int row_begin, int row_end,
                             const LanczosAxis& axis) {
    PairRows rows;
    rows.first_row = row_begin & ~1;
    // Room for the two values the SIMD store writes past the last pixel.
    rows.values = (static_cast<std::size_t>(axis.out_size) * 3 + 2 + 15) & ~std::size_t{15};
    const int pairs = (row_end - rows.first_row + 1) / 2;
    rows.data.assign(static_cast<std::size_t>(pairs) * rows.values * 2, 0);
    RowPairScratch scratch;
    for (int q = 0; q < pairs; ++q) {
        const int y = rows.first_row + 2 * q;
        // A row outside the window range only ever meets a zero weight.
        const int y_b = y + 1 < source.height() ? y + 1 : y;
        resample_row_pair(source.row(y), source.row(y_b), source.width(), axis, scratch,
                          rows.pair(q));
    }
    return rows;
}

// Vertical pass into output row i; pair_weights is room reused from one row to the next.
void resample_column_pairs(const PairRows& rows, const LanczosAxis& axis, int i, std::uint8_t* out,
                           std::size_t values, std::vector<std::int32_t>& pair_weights) {
    const int bits = axis.short_bits;
    const std::int16_t* w = &axis.short_weights[static_cast<std::size_t>(i) * axis.short_taps];
    const int first = axis.first[i] - rows.first_row;
    const int last = first + axis.count[i] - 1;
    // Weights of each pair of rows (even row, odd row), zero outside the window.
    const int pair_first = first / 2;
    const int pair_count = last / 2 - pair_first + 1;
    pair_weights.resize(pair_count);
    for (int q = 0; q < pair_count; ++q) {
        const int even = 2 * (pair_first + q);
        const std::int16_t we = even >= first ? w[even - first] : 0;
        const std::int16_t wo = even + 1 <= last ? w[even + 1 - first] : 0;
        pair_weights[q] = static_cast<std::uint16_t>(we) | static_cast<std::uint32_t>(wo) << 16;
    }
    std::size_t v = 0;
#ifdef QUILLMERE_SSE2
    const __m128i half = _mm_set1_epi32(1 << (bits - 1));
    for (; v + 16 <= values; v += 16) {
        __m128i sums[4] = {half, half, half, half};
        for (int q = 0; q < pair_count; ++q) {
            const __m128i weight = _mm_set1_epi32(pair_weights[q]);
            const __m128i* in = reinterpret_cast<const __m128i*>(rows.pair(pair_first + q) + v * 2);
            for (int s = 0; s < 4; ++s) {
                sums[s] = _mm_add_epi32(sums[s], _mm_madd_epi16(_mm_loadu_si128(in + s), weight));
            }
        }
        const __m128i low =
            _mm_packs_epi32(_mm_srai_epi32(sums[0], bits), _mm_srai_epi32(sums[1], bits));
        const __m128i high =
            _mm_packs_epi32(_mm_srai_epi32(sums[2], bits), _mm_srai_epi32(sums[3], bits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), _mm_packus_epi16(low, high));
    }
#endif
    for (; v < values; ++v) {
        std::int32_t sum = 0;
        for (int q = 0; q < pair_count; ++q) {
            const std::int16_t* in = rows.pair(pair_first + q) + v * 2;
            sum += in[0] * static_cast<std::int16_t>(pair_weights[q] & 0xffff) +
                   in[1] * static_cast<std::int16_t>(pair_weights[q] >> 16);
        }
        out[v] = static_cast<std::uint8_t>(clip8(sum, bits));
    }
}

}  // namespace

std::shared_ptr<const LanczosAxis> lanczos_axis(int in_size, int out_size) {
    if (in_size <= 0 || out_size <= 0) {
        throw std::invalid_argument("cannot resample " + std::to_string(in_size) + " samples to " +
                                    std::to_string(out_size));
    }
    struct Cache {
        std::mutex mutex;
        std::list<std::shared_ptr<const LanczosAxis>> axes;  // most recently used first
    };
    // Never destroyed: a scan thread may still be hashing while the program exits.
    static Cache* const cache = new Cache;
    {
        std::lock_guard lock(cache->mutex);
        auto& axes = cache->axes;
        for (auto it = axes.begin(); it != axes.end(); ++it) {
            if ((*it)->in_size == in_size && (*it)->out_size == out_size) {
                axes.splice(axes.begin(), axes, it);
                return axes.front();
            }
        }
    }
    // Built outside the lock: two threads may both build a pair, which is harmless.
    auto axis = make_axis(in_size, out_size);
    std::lock_guard lock(cache->mutex);
    cache->axes.push_front(axis);
    if (cache->axes.size() > AXIS_CACHE_SIZE) {
        cache->axes.pop_back();
    }
    return axis;
}

Picture resize_lanczos(const Picture& source, int width, int height) {
    if (source.empty() || width <= 0 || height <= 0) {
        throw std::invalid_argument("cannot resize a " + std::to_string(source.width()) + "x" +
                                    std::to_string(source.height()) + " picture to " +
                                    std::to_string(width) + "x" + std::to_string(height));
    }
    const auto across = lanczos_axis(source.width(), width);
    const auto down = lanczos_axis(source.height(), height);
    // Only the rows the vertical pass reads go through the horizontal pass.
    const int row_begin = down->first.front();
    const int row_end = down->first.back() + down->count.back();
    const PairRows rows = resample_horizontal(source, row_begin, row_end, *across);
    Picture out(width, height);
    std::vector<std::int32_t> pair_weights;
    for (int i = 0; i < height; ++i) {
        resample_column_pairs(rows, *down, i, out.row(i), out.stride(), pair_weights);
    }
    return out;
}

}  // namespace quillmere
