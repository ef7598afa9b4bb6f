#pragma once

#include <bitset>
#include <optional>

#include "engine/picture.h"

namespace quillmere {

inline constexpr int HASH_SIZE = 16;

// Bit i (row-major over a 16 x 16 grid) is set where that cell is brighter than the mean.
using AverageHash = std::bitset<HASH_SIZE * HASH_SIZE>;

AverageHash average_hash(const Picture& picture);

// Number of differing bits, 0 to 256.
int hash_distance(const AverageHash& a, const AverageHash& b);

// True when a picture with new_hash is to be uploaded: no baseline yet, or more than
// threshold bits differ from it.
bool is_image_changed(const AverageHash& new_hash, const std::optional<AverageHash>& last_hash,
                      int threshold);

}  // namespace quillmere
