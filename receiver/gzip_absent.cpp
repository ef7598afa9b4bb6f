#include "receiver/compression.h"

// Builds without zlib (the Windows cross build) send every body as it is.
namespace quillmere::receiver {

std::optional<std::string> gzip(std::string_view) {
    return std::nullopt;
}

}  // namespace quillmere::receiver
