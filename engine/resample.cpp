#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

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
    return axis;
}

std::uint8_t clip8(std::int32_t sum) {
    return static_cast<std::uint8_t>(std::clamp(sum >> LANCZOS_PRECISION_BITS, 0, 255));
}

constexpr std::int32_t HALF = 1 << (LANCZOS_PRECISION_BITS - 1);

// Resamples rows [row_begin, row_end) of source along x into out (one row per source row).
void resample_horizontal(const Picture& source, int row_begin, int row_end, const LanczosAxis& axis,
                         Picture& out) {
    for (int y = row_begin; y < row_end; ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* to = out.row(y - row_begin);
        for (int i = 0; i < axis.out_size; ++i) {
            const std::int32_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
            const std::uint8_t* p = in + static_cast<std::size_t>(axis.first[i]) * 3;
            std::int32_t r = HALF;
            std::int32_t g = HALF;
            std::int32_t b = HALF;
            for (int k = 0; k < axis.count[i]; ++k, p += 3) {
                r += p[0] * w[k];
                g += p[1] * w[k];
                b += p[2] * w[k];
            }
            to[i * 3 + 0] = clip8(r);
            to[i * 3 + 1] = clip8(g);
            to[i * 3 + 2] = clip8(b);
        }
    }
}

// Resamples along y; source row 0 stands for input row row_offset.
void resample_vertical(const Picture& source, int row_offset, const LanczosAxis& axis,
                       Picture& out) {
    const std::size_t values = source.stride();
    for (int i = 0; i < axis.out_size; ++i) {
        const std::int32_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        const int first = axis.first[i] - row_offset;
        std::uint8_t* to = out.row(i);
        for (std::size_t v = 0; v < values; ++v) {
            std::int32_t sum = HALF;
            for (int k = 0; k < axis.count[i]; ++k) {
                sum += source.row(first + k)[v] * w[k];
            }
            to[v] = clip8(sum);
        }
    }
}

}  // namespace

std::shared_ptr<const LanczosAxis> lanczos_axis(int in_size, int out_size) {
    if (in_size <= 0 || out_size <= 0) {
        throw std::invalid_argument("cannot resample " + std::to_string(in_size) + " samples to " +
                                    std::to_string(out_size));
    }
    static std::mutex mutex;
    static std::list<std::shared_ptr<const LanczosAxis>> cache;  // most recently used first
    {
        std::lock_guard lock(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if ((*it)->in_size == in_size && (*it)->out_size == out_size) {
                cache.splice(cache.begin(), cache, it);
                return cache.front();
            }
        }
    }
    // Built outside the lock: two threads may both build a pair, which is harmless.
    auto axis = make_axis(in_size, out_size);
    std::lock_guard lock(mutex);
    cache.push_front(axis);
    if (cache.size() > AXIS_CACHE_SIZE) {
        cache.pop_back();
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
    Picture narrow(width, row_end - row_begin);
    resample_horizontal(source, row_begin, row_end, *across, narrow);
    Picture out(width, height);
    resample_vertical(narrow, row_begin, *down, out);
    return out;
}

}  // namespace quillmere
