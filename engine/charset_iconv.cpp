#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <type_traits>

#include "engine/charset.h"

namespace quillmere {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct IconvCloser {
    void operator()(std::remove_pointer_t<iconv_t>* cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Converter open_converter(const std::string& charset) {
    // Names that iconv spells differently from what servers send.
    const std::string name = charset == "latin-1" ? "ISO-8859-1" : charset;
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    return Converter(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Bytes that do not decode in the charset each become one U+FFFD.
std::string convert(iconv_t cd, std::string_view bytes) {
    std::string out;
    std::array<char, 4096> chunk{};
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* next = chunk.data();
        std::size_t out_left = chunk.size();
        const std::size_t done = iconv(cd, &in, &in_left, &next, &out_left);
        out.append(chunk.data(), static_cast<std::size_t>(next - chunk.data()));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.append(REPLACEMENT);
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* next = chunk.data();
    std::size_t out_left = chunk.size();
    iconv(cd, nullptr, nullptr, &next, &out_left);
    out.append(chunk.data(), static_cast<std::size_t>(next - chunk.data()));
    return out;
}

}  // namespace

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    const Converter converter = open_converter(charset);
    if (!converter) return std::nullopt;
    return convert(converter.get(), bytes);
}

}  // namespace quillmere
