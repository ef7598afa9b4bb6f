#pragma once

#include <string>
#include <string_view>

namespace quillmere::receiver {

// One event of the stream (text/event-stream), as sent: "event: NAME" and one "data:" line.
std::string format_event(std::string_view name, std::string_view data);

}  // namespace quillmere::receiver
