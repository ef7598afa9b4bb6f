#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// bytes in the named charset (lower case, as a Content-Type names it) as UTF-8; each byte
// that does not decode becomes one U+FFFD. Nothing when the system does not know the charset.
// iconv does it on POSIX systems, the system's code pages on Windows.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset);

}  // namespace quillmere
