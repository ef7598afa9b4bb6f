#include "receiver/page_headers.h"

namespace quillmere::receiver {

std::string_view content_security_policy() {
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
           "connect-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

void set_public_page_headers(boost::beast::http::response_header<>& response) {
    response.set("Content-Security-Policy", content_security_policy());
    response.set("Referrer-Policy", "no-referrer");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
}

}  // namespace quillmere::receiver
