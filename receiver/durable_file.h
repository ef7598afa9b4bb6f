#pragma once

#include <filesystem>
#include <string_view>

namespace quillmere::receiver {

// Writes the bytes to `temporary`, forces them to the disk, then renames the file to `target`
// and makes the rename itself durable: after a crash at any moment `target` is either absent
// or whole. `temporary` must be in the same folder as `target`. Throws std::runtime_error
// saying what failed, after removing the temporary file. One implementation per system.
void write_file_durably(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        std::string_view bytes);

}  // namespace quillmere::receiver
