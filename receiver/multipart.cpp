#include "receiver/multipart.h"

#include <algorithm>
#include <cctype>

namespace quillmere::receiver {
namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::size_t MAX_BOUNDARY = 70;  // the longest a boundary may be

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The value of `key=` among "; "-separated parameters, unquoted.
std::optional<std::string> parameter(std::string_view params, std::string_view key) {
    while (!params.empty()) {
        const auto semicolon = params.find(';');
        const std::string_view item = trim(params.substr(0, semicolon));
        params = semicolon == std::string_view::npos ? "" : params.substr(semicolon + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos || lower(trim(item.substr(0, equals))) != key) {
            continue;
        }
        std::string_view value = trim(item.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

// The form field name from a part's header block; empty when it has none.
std::string field_name(std::string_view headers) {
    while (!headers.empty()) {
        const auto end = headers.find(CRLF);
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? "" : headers.substr(end + CRLF.size());
        const auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            lower(trim(line.substr(0, colon))) == "content-disposition") {
            const std::string_view value = line.substr(colon + 1);
            return parameter(value.substr(std::min(value.find(';'), value.size())), "name")
                .value_or("");
        }
    }
    return "";
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const auto semicolon = content_type.find(';');
    if (lower(trim(content_type.substr(0, semicolon))) != "multipart/form-data" ||
        semicolon == std::string_view::npos) {
        return std::nullopt;
    }
    auto boundary = parameter(content_type.substr(semicolon + 1), "boundary");
    if (!boundary || boundary->empty() || boundary->size() > MAX_BOUNDARY) {
        return std::nullopt;
    }
    return boundary;
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view body,
                                                     std::string_view boundary) {
    std::vector<FormPart> parts;
    const std::string delimiter = "--" + std::string(boundary);
    auto position = body.find(delimiter);
    if (position == std::string_view::npos) {
        return body.empty() ? std::optional(parts) : std::nullopt;
    }
    const std::string next_delimiter = std::string(CRLF) + delimiter;
    while (true) {
        position += delimiter.size();
        if (body.substr(position, 2) == "--") {
            return parts;
        }
        if (body.substr(position, CRLF.size()) != CRLF) {
            return std::nullopt;
        }
        position += CRLF.size();
        // A part may have no header lines at all: then its content follows one more CRLF.
        const bool no_headers = body.substr(position, CRLF.size()) == CRLF;
        const auto headers_end = no_headers ? position : body.find("\r\n\r\n", position);
        if (headers_end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto content_start = headers_end + (no_headers ? 2 : 4);
        const auto content_end = body.find(next_delimiter, content_start);
        if (content_end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view headers = body.substr(position, headers_end - position);
        parts.push_back(
            {field_name(headers), body.substr(content_start, content_end - content_start)});
        position = content_end + CRLF.size();
    }
}

}  // namespace quillmere::receiver
