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

// Well-formed UTF-8 text with every character that could start a line, move the cursor or
// reorder what follows (C0 and C1 controls, DEL, the line and paragraph separators, bidi
// controls) written out as an escape: \t, \n, \r, \x1b, \u2028. A peer's text then shows as
// text and cannot forge a log line or drive a terminal.
std::string visible_text(std::string_view text);

// The first count characters of visible_text(text).
std::string first_visible_characters(std::string_view text, std::size_t count);

// How much of a reply, or of a value taken from one, a run-log line shows.
inline constexpr std::size_t LOG_TEXT_CHARACTERS = 300;

// The first LOG_TEXT_CHARACTERS characters of visible_text(text), followed by "…" when more
// were cut off: an endpoint decides how long its replies are, and the log view must stay quick.
std::string shorten_for_log(std::string_view text);

}  // namespace quillmere
