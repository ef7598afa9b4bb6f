#include "receiver/open_file_limit.h"

namespace quillmere::receiver {

// Windows has no per-process limit on sockets worth raising; memory bounds them.
std::size_t raise_open_file_limit() {
    return 16384;
}

}  // namespace quillmere::receiver
