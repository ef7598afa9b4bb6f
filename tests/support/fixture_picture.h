#pragma once

#include <string>

#include "engine/picture.h"

namespace quillmere::testing {

// A PNG of tests/fixtures as an RGB picture (grey and palette pictures widened, alpha
// dropped), read without Qt so that the Windows build can use it. Throws
// std::runtime_error when the file cannot be read or decoded.
Picture fixture_picture(const std::string& name);

}  // namespace quillmere::testing
