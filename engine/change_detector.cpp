#include "engine/change_detector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/grey_kernels.h"
#include "engine/resample.h"

namespace quillmere {

namespace {

// A fixed-point sum with the half already added, rounded down to a level and clipped.
std::uint8_t clip8(std::int64_t sum) {
    return static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(sum >> LANCZOS_PRECISION_BITS, 0, 255));
}

constexpr std::int32_t ROUNDING_HALF = 1 << (LANCZOS_PRECISION_BITS - 1);

// Grey rows reduced together: each weight is loaded once for all of them.
constexpr int ROWS_AT_ONCE = GreyKernels::ROWS;

// The horizontal reduction of ROWS_AT_ONCE grey rows to 16 levels each, with the exact 32-bit
// weights, rounded and clipped as the grey picture it stands for would hold them.
void reduce_rows(const GreyKernels& kernels, const std::int16_t* const* grey,
                 const LanczosAxis& axis, std::uint8_t (&out)[ROWS_AT_ONCE][HASH_SIZE]) {
    for (int i = 0; i < HASH_SIZE; ++i) {
        // The high parts of the weights give each sum up to the low parts' share, which lies
        // between 0 and 255 times their total. Only where that share could carry a sum over a
        // level boundary are the low parts added in: with weights that fit 16 bits, never.
        const int first = axis.first[i];
        const std::size_t at = static_cast<std::size_t>(i) * axis.short_taps;
        const int n = axis.short_count(i);
        std::int32_t high[ROWS_AT_ONCE];
        kernels.weighted_sums(grey, first, &axis.split_high[at], n, high);
        const std::int64_t low_most = std::int64_t{255} * axis.split_low_sum[i];
        std::int64_t sums[ROWS_AT_ONCE];
        bool low_matters = false;
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            sums[r] = (std::int64_t{high[r]} << axis.split_shift) + ROUNDING_HALF;
            low_matters |= (sums[r] >> LANCZOS_PRECISION_BITS) !=
                           ((sums[r] + low_most) >> LANCZOS_PRECISION_BITS);
        }
        if (low_matters) {
            std::int32_t low[ROWS_AT_ONCE];
            kernels.weighted_sums(grey, first, &axis.split_low[at], n, low);
            for (int r = 0; r < ROWS_AT_ONCE; ++r) {
                sums[r] += low[r];
            }
        }
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            out[r][i] = clip8(sums[r]);
        }
    }
}

// Adds reduced row y, or a change to it, to the vertical sums of every output row whose
// window holds it, weighted as that window weighs the row. The sums are exact integers, so
// rows may come in any order and a row's change may be added on its own: the totals are
// those of one pass over all rows.
template <typename Level>
void add_row(VerticalSums& sums, const LanczosAxis& down, int y, const Level* row) {
    for (int i = 0; i < HASH_SIZE; ++i) {
        if (y < down.first[i] || y >= down.first[i] + down.count[i]) {
            continue;
        }
        const std::int32_t w =
            down.weights[static_cast<std::size_t>(i) * down.taps + (y - down.first[i])];
        for (int x = 0; x < HASH_SIZE; ++x) {
            sums[i * HASH_SIZE + x] += row[x] * w;
        }
    }
}

// The rows of reduced that some output window holds.
std::pair<int, int> rows_held(const LanczosAxis& down) {
    return {down.first.front(), down.first.back() + down.count.back()};
}

// Reduces the rows of band, which are a picture's rows from top on, as far as some output
// window holds them, to HASH_SIZE levels each, into reduced (HASH_SIZE levels per picture row).
// grey_buffer is the caller's room for grey rows, not thread-local: a scan thread may end
// while the program exits, and then no destructor of its own may run.
void reduce_band(const Picture& band, int top, const GreyKernels& kernels,
                 const LanczosAxis& across, const LanczosAxis& down,
                 std::vector<std::int16_t>& grey_buffer, std::uint8_t* reduced) {
    const auto [held_begin, held_end] = rows_held(down);
    const int begin = std::max(top, held_begin);
    const int end = std::min(top + band.height(), held_end);
    // The grey rows, each followed by zeros that the padded weight windows may read.
    const std::size_t row_length = static_cast<std::size_t>(band.width()) + across.short_taps;
    grey_buffer.assign(row_length * ROWS_AT_ONCE, 0);
    std::int16_t* grey[ROWS_AT_ONCE];
    for (int r = 0; r < ROWS_AT_ONCE; ++r) {
        grey[r] = grey_buffer.data() + row_length * r;
    }
    std::uint8_t out[ROWS_AT_ONCE][HASH_SIZE];
    for (int y = begin; y < end; y += ROWS_AT_ONCE) {
        // The last group may be short; its missing rows repeat the last row and are dropped.
        const int rows = std::min(ROWS_AT_ONCE, end - y);
        for (int r = 0; r < rows; ++r) {
            kernels.grey_row(band.row(y + r - top), grey[r], band.width());
        }
        const std::int16_t* group[ROWS_AT_ONCE];
        for (int r = 0; r < ROWS_AT_ONCE; ++r) {
            group[r] = grey[std::min(r, rows - 1)];
        }
        reduce_rows(kernels, group, across, out);
        for (int r = 0; r < rows; ++r) {
            std::copy_n(out[r], HASH_SIZE, reduced + static_cast<std::size_t>(y + r) * HASH_SIZE);
        }
    }
}

// The hash from the vertical sums, each level rounded and clipped as the grey picture it
// stands for would hold it.
AverageHash hash_of(const VerticalSums& sums) {
    std::array<std::uint8_t, HASH_SIZE * HASH_SIZE> levels;
    int total = 0;
    for (int cell = 0; cell < HASH_SIZE * HASH_SIZE; ++cell) {
        levels[cell] = clip8(std::int64_t{sums[cell]} + ROUNDING_HALF);
        total += levels[cell];
    }
    AverageHash hash;
    for (int cell = 0; cell < HASH_SIZE * HASH_SIZE; ++cell) {
        // level > total / 256, kept in integers.
        hash[cell] = levels[cell] * HASH_SIZE * HASH_SIZE > total;
    }
    return hash;
}

void check_not_empty(const Picture& picture) {
    if (picture.empty()) {
        throw std::invalid_argument("cannot hash an empty picture");
    }
}

}  // namespace

AverageHash average_hash(const Picture& picture) {
    return average_hash(picture, grey_kernels().front());
}

AverageHash average_hash(const Picture& picture, const GreyKernels& kernels) {
    check_not_empty(picture);
    const auto across = lanczos_axis(picture.width(), HASH_SIZE);
    const auto down = lanczos_axis(picture.height(), HASH_SIZE);
    std::vector<std::uint8_t> reduced(static_cast<std::size_t>(picture.height()) * HASH_SIZE);
    std::vector<std::int16_t> grey_buffer;
    reduce_band(picture, 0, kernels, *across, *down, grey_buffer, reduced.data());
    VerticalSums sums{};
    const auto [begin, end] = rows_held(*down);
    for (int y = begin; y < end; ++y) {
        add_row(sums, *down, y, &reduced[static_cast<std::size_t>(y) * HASH_SIZE]);
    }
    return hash_of(sums);
}

AverageHash RowHash::update(const PictureRows& rows) {
    if (rows.size() != size_) {
        if (!rows.whole()) {
            throw std::invalid_argument("a picture of a new size must come whole");
        }
        check_not_empty(rows.picture());
        size_ = rows.size();
        reduced_.assign(static_cast<std::size_t>(size_.height) * HASH_SIZE, 0);
        sums_ = {};
    }
    const auto across = lanczos_axis(size_.width, HASH_SIZE);
    const auto down = lanczos_axis(size_.height, HASH_SIZE);
    const auto [held_begin, held_end] = rows_held(*down);
    std::vector<std::uint8_t> before;
    for (const PictureRows::Band& band : rows.bands()) {
        const int begin = std::max(band.top, held_begin);
        const int end = std::min(band.top + band.pixels.height(), held_end);
        if (begin >= end) {
            continue;
        }
        std::uint8_t* reduced = &reduced_[static_cast<std::size_t>(begin) * HASH_SIZE];
        before.assign(reduced, reduced + static_cast<std::size_t>(end - begin) * HASH_SIZE);
        reduce_band(band.pixels, band.top, grey_kernels().front(), *across, *down, grey_rows_,
                    reduced_.data());
        // Only the rows whose levels changed move the sums.
        for (int y = begin; y < end; ++y) {
            const std::size_t at = static_cast<std::size_t>(y - begin) * HASH_SIZE;
            std::array<std::int16_t, HASH_SIZE> change;
            bool changed = false;
            for (int x = 0; x < HASH_SIZE; ++x) {
                change[x] = static_cast<std::int16_t>(reduced[at + x] - before[at + x]);
                changed |= change[x] != 0;
            }
            if (changed) {
                add_row(sums_, *down, y, change.data());
            }
        }
    }
    return hash_of(sums_);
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
