#pragma once

#include <chrono>
#include <string>

namespace quillmere {

// when in the local time zone, formatted with strftime's format; at most 63 characters.
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

}  // namespace quillmere
