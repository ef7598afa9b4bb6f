#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

// Where the screen-cast portal's restore token is kept: quillmere/screencast-restore-token
// under $XDG_STATE_HOME, or under ~/.local/state when that is unset. None when neither
// variable gives an absolute folder.
std::optional<std::filesystem::path> restore_token_path();

// The token saved at path; empty when there is none or it cannot be read.
std::string read_restore_token(const std::filesystem::path& path);

// Saves token at path, readable by the user only, creating the folders. A token that cannot be
// saved only means the consent dialog comes again, so failures are returned, not thrown.
bool write_restore_token(const std::filesystem::path& path, const std::string& token);

}  // namespace quillmere
