#include "engine/reply_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether a decimal number whose double conversion is out of range lies beyond the largest
// double (rather than below the smallest): its first significant digit stands left of the
// decimal point. Only the sign of that place matters, since conversions fail only far out.
bool beyond_largest(std::string_view number) {
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t exponent_at = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponent_at);
    long long place = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view exponent = number.substr(exponent_at + 1);
        const bool negative = exponent.front() == '-';
        if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
        for (const char digit : exponent) {
            place = std::min(place * 10 + (digit - '0'), 1'000'000'000LL);
        }
        if (negative) place = -place;
    }
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    if (whole != "0") return place + static_cast<long long>(whole.size()) > 0;
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const std::size_t leading_zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
    return place - static_cast<long long>(leading_zeros) > 0;
}

// An object or array still being read, with what is needed to place its next value.
struct OpenValue {
    UploadReply value;
    std::string key;
    std::unordered_map<std::string, std::size_t> key_places;
};

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<UploadReply> read_document() {
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        std::vector<OpenValue> open;
        for (;;) {
            skip_space();
            UploadReply value;
            if (peek() == '{' || peek() == '[') {
                const char closing = peek() == '{' ? '}' : ']';
                ++pos_;
                open.push_back(
                    {closing == '}' ? UploadReply::object() : UploadReply::array(), {}, {}});
                skip_space();
                if (!take(closing)) {
                    if (closing == '}' && !read_key(open.back().key)) return std::nullopt;
                    continue;
                }
                value = std::move(open.back().value);
                open.pop_back();
            } else if (!read_scalar(value)) {
                return std::nullopt;
            }
            // Places the finished value, then closes every container that ends after it.
            for (;;) {
                if (open.empty()) {
                    skip_space();
                    if (pos_ != text_.size()) return std::nullopt;
                    return value;
                }
                OpenValue& top = open.back();
                const bool is_object = top.value.is_object();
                if (is_object) {
                    place_member(top, std::move(value));
                } else {
                    top.value.push_back(std::move(value));
                }
                skip_space();
                if (take(',')) {
                    skip_space();
                    if (is_object && !read_key(top.key)) return std::nullopt;
                    break;
                }
                if (!take(is_object ? '}' : ']')) return std::nullopt;
                value = std::move(top.value);
                open.pop_back();
            }
        }
    }

  private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    bool take(char c) {
        if (pos_ == text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool take(std::string_view word) {
        if (!text_.substr(pos_).starts_with(word)) return false;
        pos_ += word.size();
        return true;
    }

    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // ordered_map finds keys by a linear search; the table keeps a wide object linear.
    static void place_member(OpenValue& object, UploadReply value) {
        auto& members = static_cast<UploadReply::object_t::Container&>(
            object.value.get_ref<UploadReply::object_t&>());
        const auto [place, is_new] = object.key_places.try_emplace(object.key, members.size());
        if (is_new) {
            members.emplace_back(std::move(object.key), std::move(value));
        } else {
            members[place->second].second = std::move(value);
        }
    }

    bool read_key(std::string& key) {
        key.clear();
        if (!read_string(key)) return false;
        skip_space();
        return take(':');
    }

    bool read_scalar(UploadReply& value) {
        const char c = peek();
        if (c == '"') {
            std::string text;
            if (!read_string(text)) return false;
            value = std::move(text);
            return true;
        }
        if (take("true")) {
            value = true;
        } else if (take("false")) {
            value = false;
        } else if (take("null")) {
            value = nullptr;
        } else if (take("NaN")) {
            value = std::numeric_limits<double>::quiet_NaN();
        } else if (take("Infinity")) {
            value = std::numeric_limits<double>::infinity();
        } else if (take("-Infinity")) {
            value = -std::numeric_limits<double>::infinity();
        } else {
            return read_number(value);
        }
        return true;
    }

    bool read_digits() {
        const std::size_t start = pos_;
        while (is_digit(peek())) ++pos_;
        return pos_ > start;
    }

    bool read_number(UploadReply& value) {
        const std::size_t start = pos_;
        take('-');
        if (!take('0') && !read_digits()) return false;
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!read_digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++pos_;
            if (!take('+')) take('-');
            if (!read_digits()) return false;
        }
        const std::string_view number = text_.substr(start, pos_ - start);
        const char* const first = number.data();
        const char* const last = first + number.size();
        if (integral) {
            if (number.front() == '-') {
                std::int64_t signed_value = 0;
                if (std::from_chars(first, last, signed_value).ec == std::errc{}) {
                    value = signed_value;
                    return true;
                }
            } else {
                std::uint64_t unsigned_value = 0;
                if (std::from_chars(first, last, unsigned_value).ec == std::errc{}) {
                    value = unsigned_value;
                    return true;
                }
            }
            value = big_integer(number);
            return true;
        }
        double real = 0;
        const std::errc error = std::from_chars(first, last, real).ec;
        if (error == std::errc::result_out_of_range) {
            const bool negative = number.front() == '-';
            real = beyond_largest(number) ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative) real = -real;
        } else if (error != std::errc{}) {
            return false;
        }
        value = real;
        return true;
    }

    bool read_hex4(char32_t& unit) {
        if (text_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            const int digit = is_digit(c)            ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // After "\u": one code unit, or a pair of them; a half pair is U+FFFD.
    bool read_unicode_escape(std::string& out) {
        char32_t unit = 0;
        if (!read_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) unit = REPLACEMENT_CHARACTER;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const std::size_t after_high = pos_;
            char32_t low = 0;
            if (take("\\u") && read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
                pos_ = after_high;
                unit = REPLACEMENT_CHARACTER;
            }
        }
        append_utf8(out, unit);
        return true;
    }

    bool read_string(std::string& out) {
        if (!take('"')) return false;
        for (;;) {
            const std::size_t run_start = pos_;
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
                   static_cast<unsigned char>(text_[pos_]) >= 0x20) {
                ++pos_;
            }
            out.append(text_.substr(run_start, pos_ - run_start));
            if (pos_ == text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x20) {
                return false;
            }
            if (text_[pos_++] == '"') return true;
            if (pos_ == text_.size()) return false;
            switch (text_[pos_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!read_unicode_escape(out)) return false;
                    break;
                default:
                    return false;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<UploadReply> parse_reply(std::string_view text) {
    return Reader(text).read_document();
}

}  // namespace quillmere
