// A reply body in a charset a server names, decoded as the program decodes replies: the first
// line is the charset, the rest the bytes. The system's converter alone may pass on what is not
// UTF-8 (glibc takes four-byte sequences past U+10FFFF), so the whole path is what is checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reply_text.h"

namespace {

// Whether the text is well-formed UTF-8, as the decoding promises.
bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xc2) || lead > 0xf4 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos || line_end > 40) {
        return 0;
    }
    const std::string content_type =
        "text/plain; charset=" + std::string(input.substr(0, line_end));
    if (!is_utf8(quillmere::decode_reply_text(input.substr(line_end + 1), content_type))) {
        __builtin_trap();
    }
    return 0;
}
