// A multipart body as a client sends it: the first line is taken as the Content-Type, the
// rest as the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "receiver/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view content_type = input.substr(0, line_end);
    const std::string_view body =
        line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const auto boundary = quillmere::receiver::multipart_boundary(content_type);
    if (!boundary) {
        return 0;
    }
    if (const auto parts = quillmere::receiver::parse_multipart(body, *boundary)) {
        for (const auto& part : *parts) {
            // Every part is a view into the body it came from.
            if (part.content.data() < body.data() ||
                part.content.data() + part.content.size() > body.data() + body.size()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
