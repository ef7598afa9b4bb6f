#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// Reads one code point of well-formed UTF-8 at i and moves i past it.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return c;
}

// \xNN, \uNNNN or \UNNNNNNNN, the shortest that holds c.
inline void append_hex_escape(std::string& out, char32_t c) {
    const char* prefix = c <= 0xFF ? "\\x" : c <= 0xFFFF ? "\\u" : "\\U";
    const int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += "0123456789abcdef"[(c >> shift) & 0xF];
    }
}

}  // namespace quillmere
