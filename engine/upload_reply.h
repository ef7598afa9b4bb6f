#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere {

// The endpoint's JSON value as parsed (member order kept), or one made up with code 998/999.
using UploadReply = nlohmann::ordered_json;

// An integer beyond 64 bits, kept exactly: its decimal digits (with "-" when negative) in a
// binary value of this subtype. JSON text never yields binary values otherwise.
inline constexpr std::uint64_t BIG_INTEGER_SUBTYPE = 0x1d;
UploadReply big_integer(std::string_view digits);
// The digits of a value made by big_integer; none for any other value.
std::optional<std::string> big_integer_digits(const UploadReply& value);

// True only when the reply is an object whose `code` is the number 0 (0 or 0.0).
bool is_upload_success(const UploadReply& reply);
// The reply's `url` member as text (a value of another kind as render_reply shows it); empty
// when there is no such member.
std::string reply_url(const UploadReply& reply);
// The reply as a Python literal shows it: {'code': 999, 'msg': '...'}; texts quoted and
// escaped as Python's repr does, true/false/null as True/False/None, infinite and undefined
// numbers as inf, -inf and nan, big integers with all their digits.
std::string render_reply(const UploadReply& reply);

}  // namespace quillmere
