#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>

namespace quillmere::receiver {

// The content policy of a page: its own script, style, pictures and event stream, nothing from
// elsewhere, and no framing by another page. The page's inline <script> and <style> blocks are
// allowed by their SHA-256 digests, so the policy follows the page as it changes.
std::string content_security_policy(std::string_view page);

// The headers every answer carries, for the audience page above all: a room full of strangers
// opens it. The policy is that of audience_page(). To let another site embed the page, a proxy
// in front may replace frame-ancestors (see docs/receiver_limits.md).
void set_public_page_headers(boost::beast::http::response_header<>& response);

}  // namespace quillmere::receiver
