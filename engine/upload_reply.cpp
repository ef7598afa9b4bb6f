#include "engine/upload_reply.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/text_escapes.h"

namespace quillmere {

namespace {

// Nesting below this depth is shown as "..." so that a hostile reply cannot exhaust the stack.
constexpr int MAX_RENDER_DEPTH = 200;

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Characters that Python's repr escapes beyond the ASCII controls: C1 controls, separators,
// format characters, private use and noncharacters. Unassigned code points are shown as is.
constexpr std::array<CodePointRange, 26> NOT_PRINTABLE{{
    {0x80, 0xA0},       {0xAD, 0xAD},         {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},       {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},     {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xD800, 0xF8FF},     {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},   {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},   {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0xFFFFF}, {0x100000, 0x10FFFF},
}};

bool is_printable(char32_t c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (const auto& range : NOT_PRINTABLE) {
        if (c >= range.first && c <= range.last) return false;
    }
    return true;
}

void render_text(std::string& out, std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (!is_printable(c)) {
            append_hex_escape(out, c);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    out += quote;
}

// A float as Python's repr writes it: the shortest digits that read back, in positional form
// with at least one decimal when the exponent lies in [-4, 16), otherwise in exponent form.
void render_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    std::array<char, 64> buffer{};
    const auto format = [&](std::chars_format style) {
        const auto result =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, style);
        return std::string_view(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    };
    const std::string_view scientific = format(std::chars_format::scientific);
    const std::size_t e = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    if (exponent < -4 || exponent >= 16) {
        out.append(scientific);
        return;
    }
    const std::string_view fixed = format(std::chars_format::fixed);
    out.append(fixed);
    if (fixed.find('.') == std::string_view::npos) out += ".0";
}

void render_value(std::string& out, const UploadReply& value, int depth) {
    switch (value.type()) {
        case UploadReply::value_t::object:
        case UploadReply::value_t::array: {
            const bool is_object = value.is_object();
            out += is_object ? '{' : '[';
            if (depth >= MAX_RENDER_DEPTH) {
                out += "...";
            } else {
                bool first = true;
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (!first) out += ", ";
                    first = false;
                    if (is_object) {
                        render_text(out, it.key());
                        out += ": ";
                    }
                    render_value(out, it.value(), depth + 1);
                }
            }
            out += is_object ? '}' : ']';
            break;
        }
        case UploadReply::value_t::string:
            render_text(out, value.get_ref<const std::string&>());
            break;
        case UploadReply::value_t::boolean:
            out += value.get<bool>() ? "True" : "False";
            break;
        case UploadReply::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            break;
        case UploadReply::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            break;
        case UploadReply::value_t::number_float:
            render_float(out, value.get<double>());
            break;
        case UploadReply::value_t::binary:
            if (const std::optional<std::string> digits = big_integer_digits(value)) {
                out += *digits;
                break;
            }
            out += "None";
            break;
        case UploadReply::value_t::null:
        case UploadReply::value_t::discarded:
            out += "None";
            break;
    }
}

}  // namespace

UploadReply big_integer(std::string_view digits) {
    return UploadReply::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()),
                               BIG_INTEGER_SUBTYPE);
}

std::optional<std::string> big_integer_digits(const UploadReply& value) {
    if (!value.is_binary()) return std::nullopt;
    const UploadReply::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != BIG_INTEGER_SUBTYPE) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

bool is_upload_success(const UploadReply& reply) {
    if (!reply.is_object()) return false;
    const auto code = reply.find("code");
    return code != reply.end() && code->is_number() && code->get<double>() == 0.0;
}

std::string reply_url(const UploadReply& reply) {
    if (!reply.is_object()) return {};
    const auto url = reply.find("url");
    if (url == reply.end()) return {};
    if (url->is_string()) return url->get<std::string>();
    std::string out;
    render_value(out, *url, 0);
    return out;
}

std::string render_reply(const UploadReply& reply) {
    std::string out;
    render_value(out, reply, 0);
    return out;
}

}  // namespace quillmere
