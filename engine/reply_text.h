#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// The reply body as UTF-8 text: decoded with the charset that content_type names, else read
// as UTF-8; bytes that do not decode become U+FFFD.
std::string decode_reply_text(std::string_view body, std::string_view content_type);

// The charset parameter of a Content-Type value, in lower case; empty when there is none.
std::string charset_of(std::string_view content_type);

// The first count characters (code points) of well-formed UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace quillmere
