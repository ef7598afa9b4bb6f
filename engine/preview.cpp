#include "engine/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmere {

namespace {

// Seven bits of weight are plenty for a picture on screen, and keep every sum of 8-bit
// samples within 16 bits, so the row loop runs eight samples per SSE2 instruction.
constexpr int WEIGHT_BITS = 7;
constexpr std::uint32_t WEIGHT_ONE = 1U << WEIGHT_BITS;
constexpr std::uint16_t WEIGHT_HALF = WEIGHT_ONE / 2;

// One row across: each output pixel sums TAPS samples (the window padded with zero
// weights), a count the compiler knows for the usual reductions, so the loop unrolls.
template <int TAPS>
void shrink_row_across(const std::uint8_t* row, const int* first, const std::uint16_t* weights,
                       int taps, int width, std::uint8_t* dst) {
    const int count = TAPS > 0 ? TAPS : taps;
    for (int x = 0; x < width; ++x, dst += 3, weights += count) {
        const std::uint8_t* in = row + static_cast<std::size_t>(first[x]) * 3;
        std::uint32_t r = WEIGHT_HALF;
        std::uint32_t g = WEIGHT_HALF;
        std::uint32_t b = WEIGHT_HALF;
        for (int k = 0; k < count; ++k, in += 3) {
            r += weights[k] * in[0];
            g += weights[k] * in[1];
            b += weights[k] * in[2];
        }
        dst[0] = static_cast<std::uint8_t>(r >> WEIGHT_BITS);
        dst[1] = static_cast<std::uint8_t>(g >> WEIGHT_BITS);
        dst[2] = static_cast<std::uint8_t>(b >> WEIGHT_BITS);
    }
}

}  // namespace

void PreviewMaker::shrink_row_across(const std::uint8_t* row, const Axis& axis, std::uint8_t* dst) {
    const int* first = axis.first.data();
    const std::uint16_t* w = axis.weights.data();
    switch (axis.taps) {
        case 2:
            return quillmere::shrink_row_across<2>(row, first, w, 2, axis.out_size, dst);
        case 3:
            return quillmere::shrink_row_across<3>(row, first, w, 3, axis.out_size, dst);
        case 4:
            return quillmere::shrink_row_across<4>(row, first, w, 4, axis.out_size, dst);
        case 5:
            return quillmere::shrink_row_across<5>(row, first, w, 5, axis.out_size, dst);
        case 6:
            return quillmere::shrink_row_across<6>(row, first, w, 6, axis.out_size, dst);
        default:
            return quillmere::shrink_row_across<0>(row, first, w, axis.taps, axis.out_size, dst);
    }
}

Size preview_size(Size picture, Size bounds) {
    const int w = std::max(picture.width, 1);
    const int h = std::max(picture.height, 1);
    const int bw = std::max(bounds.width, 1);
    const int bh = std::max(bounds.height, 1);
    if (w <= bw && h <= bh) {
        return {w, h};
    }
    // Compared in integers, so that the side that touches is exactly the bound.
    if (static_cast<long long>(bw) * h <= static_cast<long long>(bh) * w) {
        const long long scaled = (static_cast<long long>(h) * bw + w / 2) / w;
        return {bw, static_cast<int>(std::clamp<long long>(scaled, 1, bh))};
    }
    const long long scaled = (static_cast<long long>(w) * bh + h / 2) / h;
    return {static_cast<int>(std::clamp<long long>(scaled, 1, bw)), bh};
}

void PreviewMaker::build_axis(Axis& axis, int in_size, int out_size) {
    if (axis.in_size == in_size && axis.out_size == out_size) {
        return;
    }
    // Measured in units of 1 / out_size source pixel, output i covers [i * in, (i + 1) * in)
    // and source pixel k covers [k * out, (k + 1) * out): all integers.
    const long long in = in_size;
    const long long out = out_size;
    axis.in_size = in_size;
    axis.out_size = out_size;
    axis.taps = static_cast<int>((in + out - 1) / out) + 1;
    axis.first.assign(out_size, 0);
    axis.count.assign(out_size, 0);
    axis.weights.assign(static_cast<std::size_t>(out_size) * axis.taps, 0);
    for (int i = 0; i < out_size; ++i) {
        const long long begin = i * in;
        const long long end = begin + in;
        const int first = static_cast<int>(begin / out);
        const int last = static_cast<int>(std::min((end + out - 1) / out, in)) - 1;
        std::uint16_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        std::uint32_t sum = 0;
        int largest = 0;
        for (int k = first; k <= last; ++k) {
            const long long overlap = std::min(end, (k + 1) * out) - std::max(begin, k * out);
            const auto weight = static_cast<std::uint16_t>((overlap * WEIGHT_ONE + in / 2) / in);
            w[k - first] = weight;
            sum += weight;
            largest = weight > w[largest] ? k - first : largest;
        }
        w[largest] = static_cast<std::uint16_t>(w[largest] + WEIGHT_ONE - sum);
        axis.first[i] = first;
        axis.count[i] = last - first + 1;
    }
}

void PreviewMaker::make(const Picture& source, Size bounds, Picture& out) {
    const Size size = preview_size(source.size(), bounds);
    out.reshape(size.width, size.height);
    if (source.empty()) {
        return;
    }
    if (size == source.size()) {
        std::memcpy(out.data(), source.data(), source.stride() * source.height());
        return;
    }
    build_axis(across_, source.width(), size.width);
    build_axis(down_, source.height(), size.height);
    const std::size_t samples = source.stride();
    column_sums_.resize(samples);
    // Zeros past the row's end, read with zero weights by the last windows, so that every
    // window runs the same number of taps.
    row_.assign(samples + static_cast<std::size_t>(across_.taps) * 3, 0);
    std::uint16_t* sums = column_sums_.data();
    std::uint8_t* row = row_.data();

    for (int y = 0; y < size.height; ++y) {
        // Down first, over whole rows: a loop the compiler turns into vector code.
        const std::uint16_t* wy = &down_.weights[static_cast<std::size_t>(y) * down_.taps];
        std::fill(sums, sums + samples, WEIGHT_HALF);
        for (int k = 0; k < down_.count[y]; ++k) {
            const std::uint8_t* in = source.row(down_.first[y] + k);
            const std::uint16_t weight = wy[k];
            for (std::size_t j = 0; j < samples; ++j) {
                sums[j] = static_cast<std::uint16_t>(sums[j] + weight * in[j]);
            }
        }
        for (std::size_t j = 0; j < samples; ++j) {
            row[j] = static_cast<std::uint8_t>(sums[j] >> WEIGHT_BITS);
        }
        shrink_row_across(row, across_, out.row(y));
    }
}

}  // namespace quillmere
