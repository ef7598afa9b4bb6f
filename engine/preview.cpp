#include "engine/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/simd.h"

namespace quillmere {

namespace {

// Seven bits of weight are plenty for a picture on screen, and keep every sum of 8-bit
// samples within 16 bits, so the row loop runs eight samples per SSE2 instruction.
constexpr int WEIGHT_BITS = 7;
constexpr std::uint32_t WEIGHT_ONE = 1U << WEIGHT_BITS;
constexpr std::uint16_t WEIGHT_HALF = WEIGHT_ONE / 2;

std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xff000000U | r << 16 | g << 8 | b;
}

}  // namespace

void ScreenPicture::reshape(int width, int height) {
    resize_for_overwrite(pixels_, static_cast<std::size_t>(width) * height);
    width_ = width;
    height_ = height;
}

void PreviewMaker::build_pair_weights() {
    const int pairs = (across_.out_size + 1) / 2;
    const int taps = across_.taps;
    pair_weights_.assign(static_cast<std::size_t>(pairs) * taps * 8, 0);
    for (int x = 0; x < across_.out_size; ++x) {
        const std::uint16_t* w = &across_.weights[static_cast<std::size_t>(x) * taps];
        for (int k = 0; k < taps; ++k) {
            std::uint16_t* lanes =
                &pair_weights_[((static_cast<std::size_t>(x / 2) * taps) + k) * 8 + (x % 2) * 4];
            lanes[0] = lanes[1] = lanes[2] = w[k];
        }
    }
}

void PreviewMaker::shrink_row_across(const std::uint8_t* row, std::uint32_t* dst) const {
    const int width = across_.out_size;
    const int taps = across_.taps;
    const int* first = across_.first.data();
    int x = 0;
#ifdef QUILLMERE_SSE2
    // Two output pixels at a time, as R G B . R' G' B' . in 16-bit lanes: each tap is one
    // multiply and one add for both. Each load takes four bytes, one past the pixel, which
    // meets a zero weight.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(static_cast<short>(WEIGHT_HALF));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000U));
    const auto load = [](const std::uint8_t* p) {
        std::int32_t word;
        std::memcpy(&word, p, sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    const std::uint16_t* weights = pair_weights_.data();
    for (; x + 2 <= width; x += 2, weights += static_cast<std::size_t>(taps) * 8) {
        const std::uint8_t* a = row + static_cast<std::size_t>(first[x]) * 3;
        const std::uint8_t* b = row + static_cast<std::size_t>(first[x + 1]) * 3;
        __m128i sum = half;
        for (int k = 0; k < taps; ++k) {
            const __m128i both =
                _mm_unpacklo_epi8(_mm_unpacklo_epi32(load(a + 3 * k), load(b + 3 * k)), zero);
            const __m128i w =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + std::size_t(k) * 8));
            sum = _mm_add_epi16(sum, _mm_mullo_epi16(both, w));
        }
        // R G B . -> B G R ., the byte order of 0xffRRGGBB in memory.
        __m128i levels = _mm_srli_epi16(sum, WEIGHT_BITS);
        levels = _mm_shufflehi_epi16(_mm_shufflelo_epi16(levels, _MM_SHUFFLE(3, 0, 1, 2)),
                                     _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_packus_epi16(levels, levels), alpha));
    }
#endif
    for (; x < width; ++x) {
        const std::uint8_t* in = row + static_cast<std::size_t>(first[x]) * 3;
        const std::uint16_t* w = &across_.weights[static_cast<std::size_t>(x) * taps];
        std::uint32_t r = WEIGHT_HALF;
        std::uint32_t g = WEIGHT_HALF;
        std::uint32_t b = WEIGHT_HALF;
        for (int k = 0; k < taps; ++k, in += 3) {
            r += w[k] * in[0];
            g += w[k] * in[1];
            b += w[k] * in[2];
        }
        dst[x] = opaque(r >> WEIGHT_BITS, g >> WEIGHT_BITS, b >> WEIGHT_BITS);
    }
}

PreviewUpdate skipping(PreviewUpdate earlier, PreviewUpdate later) {
    if (later.follows != earlier.picture.get()) {
        later.follows = nullptr;
        return later;
    }
    later.follows = earlier.follows;
    for (const RowSpan& span : earlier.changed) {
        later.changed.add(span.top, span.bottom);
    }
    return later;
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

bool PreviewMaker::build_axis(Axis& axis, int in_size, int out_size) {
    if (axis.in_size == in_size && axis.out_size == out_size) {
        return false;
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
    return true;
}

void PreviewMaker::prepare(Size source, Size size) {
    source_size_ = source;
    preview_size_ = size;
    if (size == source) {
        return;
    }
    if (build_axis(across_, source.width, size.width)) {
        build_pair_weights();
    }
    build_axis(down_, source.height, size.height);
    const std::size_t samples = static_cast<std::size_t>(source.width) * 3;
    column_sums_.resize(samples);
    // Zeros past the row's end, read with zero weights by the last windows (and one byte more
    // by the SIMD loads), so that every window runs the same number of taps.
    row_.assign(samples + (static_cast<std::size_t>(across_.taps) + 1) * 3, 0);
}

RowSpan PreviewMaker::source_rows(int y) const {
    if (preview_size_ == source_size_) {
        return {y, y + 1};
    }
    return {down_.first[y], down_.first[y] + down_.count[y]};
}

template <class Source>
void PreviewMaker::make_row(const Source& source, int y, std::uint32_t* to) {
    if (preview_size_ == source_size_) {
        const std::uint8_t* in = source.row(y);
        for (int x = 0; x < preview_size_.width; ++x, in += 3) {
            to[x] = opaque(in[0], in[1], in[2]);
        }
        return;
    }
    // Down first, over whole rows: a loop the compiler turns into vector code.
    const std::size_t samples = static_cast<std::size_t>(source_size_.width) * 3;
    std::uint16_t* sums = column_sums_.data();
    const std::uint16_t* wy = &down_.weights[static_cast<std::size_t>(y) * down_.taps];
    std::fill(sums, sums + samples, WEIGHT_HALF);
    for (int k = 0; k < down_.count[y]; ++k) {
        const std::uint8_t* in = source.row(down_.first[y] + k);
        const std::uint16_t weight = wy[k];
        for (std::size_t j = 0; j < samples; ++j) {
            sums[j] = static_cast<std::uint16_t>(sums[j] + weight * in[j]);
        }
    }
    std::uint8_t* row = row_.data();
    for (std::size_t j = 0; j < samples; ++j) {
        row[j] = static_cast<std::uint8_t>(sums[j] >> WEIGHT_BITS);
    }
    shrink_row_across(row, to);
}

namespace {

bool same_row(const ScreenPicture& a, const ScreenPicture& b, int y) {
    return std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) == 0;
}

}  // namespace

RowSpans PreviewMaker::make(const Picture& source, Size bounds, const ScreenPicture* last,
                            ScreenPicture& out) {
    RowSpans changed;
    if (source.empty()) {
        return changed;
    }
    const Size size = preview_size(source.size(), bounds);
    prepare(source.size(), size);
    out.reshape(size.width, size.height);
    const bool comparable = last != nullptr && last->size() == size;
    for (int y = 0; y < size.height; ++y) {
        make_row(source, y, out.row(y));
        if (!comparable || !same_row(out, *last, y)) {
            changed.add(y, y + 1);
        }
    }
    return changed;
}

std::optional<RowSpans> PreviewMaker::update(const PictureRows& source, Size bounds,
                                             const ScreenPicture* last, ScreenPicture& out,
                                             const std::optional<RowSpans>& out_differs) {
    if (source.whole()) {
        return make(source.picture(), bounds, last, out);
    }
    const Size size = preview_size(source.size(), bounds);
    if (source.empty() || last == nullptr || source.size() != source_size_ ||
        size != preview_size_ || last->size() != size) {
        return std::nullopt;
    }
    const bool out_like_last = out_differs && out.size() == size;
    out.reshape(size.width, size.height);
    // With enough context, a preview row whose source rows are held only in part is made of
    // unchanged rows alone.
    const RowSpans rows = source.rows();
    RowSpans changed;
    for (int y = 0; y < size.height; ++y) {
        const RowSpan from = source_rows(y);
        if (rows.holds(from.top, from.bottom)) {
            make_row(source, y, out.row(y));
            if (!same_row(out, *last, y)) {
                changed.add(y, y + 1);
            }
        } else if (!out_like_last || out_differs->touches(y, y + 1)) {
            std::copy_n(last->row(y), size.width, out.row(y));
        }
    }
    return changed;
}

int PreviewMaker::context_rows(Size source, Size bounds) {
    const int height = preview_size(source, bounds).height;
    return (std::max(source.height, 1) + height - 1) / height;
}

}  // namespace quillmere
