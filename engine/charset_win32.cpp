#include <windows.h>

#include <charconv>
#include <climits>
#include <utility>

#include "engine/charset.h"

namespace quillmere {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Names that servers send for charsets that have no numbered family below.
constexpr std::pair<std::string_view, UINT> NAMED_CODE_PAGES[] = {
    {"us-ascii", 20127}, {"ascii", 20127},   {"latin1", 28591},    {"latin-1", 28591},
    {"l1", 28591},       {"gbk", 936},       {"x-gbk", 936},       {"gb2312", 936},
    {"euc-cn", 936},     {"gb18030", 54936}, {"big5", 950},        {"shift_jis", 932},
    {"shift-jis", 932},  {"sjis", 932},      {"windows-31j", 932}, {"euc-jp", 20932},
    {"euc-kr", 949},     {"koi8-r", 20866},  {"koi8-u", 21866},
};

// N after prefix in name, e.g. 1252 in "windows-1252"; 0 when name is not of that form.
UINT number_after(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return 0;
    const std::string_view digits = name.substr(prefix.size());
    UINT number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

UINT code_page_of(std::string_view name) {
    for (const auto& [known, code_page] : NAMED_CODE_PAGES) {
        if (name == known) return code_page;
    }
    for (const std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
        if (const UINT part = number_after(name, prefix); part >= 1 && part <= 16) {
            return 28590 + part;
        }
    }
    for (const std::string_view prefix : {"windows-", "cp"}) {
        if (const UINT number = number_after(name, prefix); number >= 874 && number <= 1258) {
            return number;
        }
    }
    return 0;
}

// bytes as UTF-16 when every one of them decodes.
std::optional<std::wstring> strict_wide(UINT code_page, std::string_view bytes) {
    if (bytes.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    const UINT code_page = code_page_of(charset);
    if (code_page == 0 || !IsValidCodePage(code_page)) return std::nullopt;
    if (bytes.empty()) return std::string();
    if (const auto wide = strict_wide(code_page, bytes)) return utf8_of(*wide);
    // Some bytes do not decode: character by character (one to four bytes, the longest a
    // code page's characters are), and a byte that starts none becomes one U+FFFD.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        std::optional<std::wstring> wide;
        for (; length <= 4 && i + length <= bytes.size(); ++length) {
            wide = strict_wide(code_page, bytes.substr(i, length));
            if (wide) break;
        }
        if (wide) {
            out += utf8_of(*wide);
            i += length;
        } else {
            out += REPLACEMENT;
            ++i;
        }
    }
    return out;
}

}  // namespace quillmere
