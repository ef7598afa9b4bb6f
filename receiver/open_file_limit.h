#pragma once

#include <cstddef>

namespace quillmere::receiver {

// Raises the process's limit on open files as far as the system allows (each viewer holds one
// connection open) and returns the limit in force. One implementation per system.
std::size_t raise_open_file_limit();

}  // namespace quillmere::receiver
