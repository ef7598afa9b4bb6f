#pragma once

#include <filesystem>

#include "shell/main_window.h"

namespace quillmere {

// The parts the program runs with: a fresh state, this system's desktop backend and its
// compositor check, and an uploader writing error pages where error_page_place puts them for
// program_dir. Throws std::runtime_error with a message for the user when no desktop backend
// can start.
EngineParts make_engine_parts(const std::filesystem::path& program_dir);

}  // namespace quillmere
