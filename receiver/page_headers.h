#pragma once

#include <string_view>

#include <boost/beast/http/message.hpp>

namespace quillmere::receiver {

// The content policy of the audience page: its own script, style, pictures (and thumbnails)
// and event stream, nothing inline, nothing from elsewhere, and no framing by another page.
// The page keeps its script and style in files of their own so that it fits.
std::string_view content_security_policy();

// The headers every answer carries, for the audience page above all: a room full of strangers
// opens it. To let another site embed the page, a proxy in front may replace frame-ancestors
// (see docs/receiver_limits.md).
void set_public_page_headers(boost::beast::http::response_header<>& response);

}  // namespace quillmere::receiver
