#include "engine/reply_text.h"

#include "engine/charset.h"
#include "engine/text_escapes.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace quillmere {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// UTF-8 with every maximal ill-formed subsequence replaced by one U+FFFD, the way Python's
// "replace" error handler and web browsers do it.
std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        int length = 0;
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
        }
        int valid = length == 0 ? 0 : 1;
        while (valid > 0 && valid < length && i + valid < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i + valid]);
            const unsigned char low = valid == 1 ? second_low : 0x80;
            const unsigned char high = valid == 1 ? second_high : 0xBF;
            if (c < low || c > high) break;
            ++valid;
        }
        if (length > 0 && valid == length) {
            out.append(bytes.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            out.append(REPLACEMENT);
            i += static_cast<std::size_t>(std::max(valid, 1));
        }
    }
    return out;
}

bool must_escape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_escape(std::string& out, char32_t c) {
    switch (c) {
        case U'\t':
            out += "\\t";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        default:
            break;
    }
    append_hex_escape(out, c);
}

}  // namespace

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        if (must_escape(c)) {
            append_escape(out, c);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string charset_of(std::string_view content_type) {
    std::string_view rest = content_type;
    std::size_t semicolon = rest.find(';');
    while (semicolon != std::string_view::npos) {
        rest = rest.substr(semicolon + 1);
        semicolon = rest.find(';');
        const std::string_view parameter = trim(rest.substr(0, semicolon));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (lower(trim(parameter.substr(0, equals))) != "charset") continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return lower(trim(value));
    }
    return {};
}

std::string decode_reply_text(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return repair_utf8(body);
    const std::optional<std::string> converted = convert_to_utf8(body, charset);
    return repair_utf8(converted ? *converted : body);
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) break;
    }
    return text.substr(0, i);
}

std::string first_visible_characters(std::string_view text, std::size_t count) {
    // Escapes only lengthen the text: what is shown comes from its first count characters, and
    // a reply of 32 MiB is not escaped whole to show 300 of them.
    const std::string shown = visible_text(first_characters(text, count));
    return std::string(first_characters(shown, count));
}

std::string shorten_for_log(std::string_view text) {
    std::string out = first_visible_characters(text, LOG_TEXT_CHARACTERS);
    if (out.size() < visible_text(first_characters(text, LOG_TEXT_CHARACTERS + 1)).size()) {
        out += "…";
    }
    return out;
}

}  // namespace quillmere
