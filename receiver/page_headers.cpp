#include "receiver/page_headers.h"

#include "receiver/audience_page.h"
#include "receiver/sha256.h"

namespace quillmere::receiver {
namespace {

// The digests of the blocks that open with `open` (such as "<script>") and end with `close`.
std::string inline_digests(std::string_view page, std::string_view open, std::string_view close) {
    std::string sources;
    for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at)) {
        const std::size_t start = at + open.size();
        const std::size_t end = page.find(close, start);
        if (end == std::string_view::npos) {
            break;
        }
        const auto digest = sha256(page.substr(start, end - start));
        sources += " 'sha256-" + base64(digest.data(), digest.size()) + "'";
        at = end + close.size();
    }
    return sources;
}

}  // namespace

std::string content_security_policy(std::string_view page) {
    return "default-src 'none'; script-src 'self'" + inline_digests(page, "<script>", "</script>") +
           "; style-src 'self'" + inline_digests(page, "<style>", "</style>") +
           "; img-src 'self'; connect-src 'self'; manifest-src 'self'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
}

void set_public_page_headers(boost::beast::http::response_header<>& response) {
    static const std::string policy = content_security_policy(audience_page());
    response.set("Content-Security-Policy", policy);
    response.set("Referrer-Policy", "no-referrer");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
}

}  // namespace quillmere::receiver
