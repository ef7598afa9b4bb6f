#include "receiver/upload_rules.h"

#include <vector>

#include "receiver/multipart.h"
#include "receiver/url_text.h"

namespace quillmere::receiver {
namespace {

// Room for the multipart framing around a picture of the largest accepted size.
constexpr std::uint64_t MULTIPART_OVERHEAD = 64 * 1024;
constexpr const char* NO_PART_MESSAGE =
    "no \"data\" part: the multipart body is empty or malformed";

// Takes as long for every secret of a given length wherever the first difference is.
bool equal_in_constant_time(std::string_view given, std::string_view expected) {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    return difference == 0;
}

Refusal webp_refusal(WebpProblem problem, std::uint64_t max_pixels) {
    switch (problem) {
        case WebpProblem::NotWebp:
            return {415, "the \"data\" part is not a WebP picture"};
        case WebpProblem::Animated:
            return {415, "the \"data\" part is an animated WebP; one picture is accepted"};
        case WebpProblem::TooManyPixels:
            return {413, "picture too large: more than " + std::to_string(max_pixels) + " pixels"};
        case WebpProblem::TrailingBytes:
            return {415, "the \"data\" part goes on after the WebP picture it holds"};
        case WebpProblem::Damaged:
            break;
    }
    return {415, "the \"data\" part is not a whole WebP picture: it is cut short or damaged"};
}

}  // namespace

UploadRules::UploadRules(const ReceiverOptions& options)
    : token_(options.token), max_bytes_(options.max_bytes), max_pixels_(options.max_pixels) {}

std::uint64_t UploadRules::body_limit() const {
    // Both terms are bounded by the option parser, so the sum cannot wrap.
    return max_bytes_ + MULTIPART_OVERHEAD;
}

Refusal UploadRules::body_too_large() const {
    return {413, "request too large: more than " + std::to_string(body_limit()) + " bytes"};
}

std::optional<Refusal> UploadRules::check_head(std::string_view target,
                                               std::string_view content_type,
                                               std::string_view content_encoding,
                                               std::optional<std::uint64_t> content_length) const {
    if (!token_.empty()) {
        const auto given = query_parameter(target, "token");
        if (!given) {
            return Refusal{401, "missing token"};
        }
        if (!equal_in_constant_time(*given, token_)) {
            return Refusal{401, "wrong token"};
        }
    }
    if (!content_encoding.empty() && content_encoding != "identity") {
        return Refusal{415, "compressed request bodies are not accepted; send the picture as is"};
    }
    if (!multipart_boundary(content_type)) {
        return Refusal{400, "the body is not multipart/form-data"};
    }
    if (content_length && *content_length > body_limit()) {
        return body_too_large();
    }
    return std::nullopt;
}

std::variant<AcceptedPicture, Refusal> UploadRules::check_body(std::string_view content_type,
                                                               std::string_view body) const {
    const auto boundary = multipart_boundary(content_type);
    const auto parts = boundary ? parse_multipart(body, *boundary) : std::nullopt;
    if (!parts || parts->empty()) {
        return Refusal{400, NO_PART_MESSAGE};
    }
    for (const auto& part : *parts) {
        if (part.name != "data") {
            return Refusal{400, "wrong field \"" + printable_text(part.name) +
                                    "\"; only one part named \"data\" is accepted"};
        }
    }
    if (parts->size() > 1) {
        return Refusal{400, "more than one \"data\" part"};
    }
    const std::string_view bytes = parts->front().content;
    if (bytes.size() > max_bytes_) {
        return Refusal{413,
                       "picture too large: more than " + std::to_string(max_bytes_) + " bytes"};
    }
    const auto checked = check_webp(bytes, max_pixels_);
    if (const auto* problem = std::get_if<WebpProblem>(&checked)) {
        return webp_refusal(*problem, max_pixels_);
    }
    return AcceptedPicture{bytes, std::get<WebpInfo>(checked)};
}

}  // namespace quillmere::receiver
