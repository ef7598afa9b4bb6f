#pragma once

#include <optional>
#include <string>

#include "engine/picture.h"

namespace quillmere::receiver {

// A baseline JPEG of the picture at the given quality (1-100); none when libjpeg fails.
std::optional<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace quillmere::receiver
