#include "receiver/stream_event.h"

namespace quillmere::receiver {

std::string format_event(std::string_view name, std::string_view data) {
    std::string text;
    text.reserve(name.size() + data.size() + 16);
    text.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
    return text;
}

}  // namespace quillmere::receiver
