#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::receiver {

// The text with every byte outside the unreserved set written as %XX, fit for a query value.
std::string percent_encode(std::string_view text);

// The decoded value of the first `name=value` in a request target's query ("+" is a space);
// none when the query has no such parameter or its value is not validly encoded.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);

// The target without its query.
std::string_view path_of(std::string_view target);

// Text from a client or the disk fit to quote in a reply or a log line: printable ASCII, every
// other byte as '?', shortened to 40 characters and "...", so it can never start a line.
std::string printable_text(std::string_view text);

}  // namespace quillmere::receiver
