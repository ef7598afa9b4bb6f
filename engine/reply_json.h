#pragma once

#include <optional>
#include <string_view>

#include "engine/upload_reply.h"

namespace quillmere {

// Reads a reply body as a lenient JSON reader does. Beyond standard JSON it takes NaN,
// Infinity and -Infinity; a number too large for a double is infinite (too small, zero);
// integers of any size stay exact (see big_integer); an escaped surrogate that is not half
// of a pair becomes U+FFFD; a repeated key keeps its first place and its last value. White
// space may surround the value and a byte-order mark may lead it. text is well-formed UTF-8,
// as decode_reply_text gives it. None when text is not one such value.
//
// Objects and arrays are read without recursion and keys are looked up in a hash table, so
// neither deep nesting nor objects with very many keys make a reply costly to read.
std::optional<UploadReply> parse_reply(std::string_view text);

}  // namespace quillmere
