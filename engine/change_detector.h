#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/picture.h"
#include "engine/picture_rows.h"

namespace quillmere {

inline constexpr int HASH_SIZE = 16;

// Bit i (row-major over a 16 x 16 grid) is set where that cell is brighter than the mean.
using AverageHash = std::bitset<HASH_SIZE * HASH_SIZE>;
// A hash's levels before rounding: the weighted sums of the rows' horizontal reductions.
using VerticalSums = std::array<std::int32_t, HASH_SIZE * HASH_SIZE>;

// The picture in grey, reduced to 16 x 16 levels by the antialiased Lanczos filter; every step
// rounds in fixed point as Pillow's convert("L") and resize(LANCZOS) do, so the hash is the one
// computed with them, bit for bit. Throws std::invalid_argument for an empty picture.
AverageHash average_hash(const Picture& picture);

// The average hash of a picture that changes a few rows at a time. The horizontal reduction
// of every row is kept, so that hashing the picture again after some of its rows changed
// costs those rows only; the hash is average_hash's.
class RowHash {
  public:
    // The hash of the last call's picture with rows' bands in place of its own rows. Rows of
    // another size than the last call's (as all are at first) must hold the whole picture;
    // throws std::invalid_argument otherwise, and for an empty picture.
    AverageHash update(const PictureRows& rows);

  private:
    Size size_;
    // HASH_SIZE levels per picture row.
    std::vector<std::uint8_t> reduced_;
    // Room for the grey rows of a band, kept from one update to the next.
    std::vector<std::int16_t> grey_rows_;
    // The vertical pass over reduced_, kept up to date row by row.
    VerticalSums sums_{};
};

// 64 lower-case hex digits: the bits in row-major order, four to a digit, the earlier bit
// the more significant one.
std::string hash_to_hex(const AverageHash& hash);
// The inverse of hash_to_hex (either case); none unless given exactly 64 hex digits.
std::optional<AverageHash> hash_from_hex(std::string_view hex);

// Number of differing bits, 0 to 256.
int hash_distance(const AverageHash& a, const AverageHash& b);

// True when a picture with new_hash is to be uploaded: no baseline yet, or more than
// threshold bits differ from it.
bool is_image_changed(const AverageHash& new_hash, const std::optional<AverageHash>& last_hash,
                      int threshold);

}  // namespace quillmere
