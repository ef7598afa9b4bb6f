#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "receiver/compression.h"
#include "receiver/receiver_routes.h"

namespace quillmere::receiver {

// How the receiver's answers are made: every one carries the public page's headers and keeps
// the connection as the request asks.

// Whether an If-None-Match field ("TAG", W/"TAG", ... or *) names the tag.
bool matches_tag(std::string_view if_none_match, std::string_view tag);
// What the request's Connection field and version ask for.
bool wants_keep_alive(const RequestHead& head);

Response reply(const RequestHead& head, http::status status, ResponseBytes body,
               std::string_view content_type);
Response reply_json(const RequestHead& head, int status, const nlohmann::ordered_json& body);
// {"code": status, "msg": msg}.
Response error_reply(const RequestHead& head, int status, std::string_view msg);
// An error answer that ends the connection, for requests that cannot be read or answered.
Response closing_error(unsigned version, int status, std::string_view msg);
// An error answer that ends the connection and says when to come back.
Response retry_later(unsigned version, int status, std::string_view msg);
Response method_not_allowed(const RequestHead& head, std::string_view allowed,
                            std::string_view hint);

// The body gzipped when the client accepts it, from a copy made once per version.
Response compressed(const RequestHead& head, Response response, CompressedCopy& copy);
// A stored picture or its thumbnail, under a tag that never stands for other bytes: a name is
// never reused.
Response immutable_webp(const RequestHead& head, std::string_view name, ResponseBytes bytes);

}  // namespace quillmere::receiver
