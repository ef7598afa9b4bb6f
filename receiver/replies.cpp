#include "receiver/replies.h"

#include <string>

#include "receiver/page_headers.h"

namespace quillmere::receiver {
namespace {

constexpr int RETRY_AFTER_SECONDS = 1;
constexpr const char* IMMUTABLE = "public, max-age=31536000, immutable";

}  // namespace

bool matches_tag(std::string_view if_none_match, std::string_view tag) {
    while (!if_none_match.empty()) {
        const std::size_t comma = if_none_match.find(',');
        std::string_view item = if_none_match.substr(0, comma);
        if_none_match.remove_prefix(comma == std::string_view::npos ? if_none_match.size()
                                                                    : comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        if (item.starts_with("W/")) {
            item.remove_prefix(2);
        }
        if (item == tag || item == "*") {
            return true;
        }
    }
    return false;
}

bool wants_keep_alive(const RequestHead& head) {
    bool close = false;
    bool keep = false;
    for (const auto token : http::token_list(head[http::field::connection])) {
        close = close || boost::beast::iequals(token, "close");
        keep = keep || boost::beast::iequals(token, "keep-alive");
    }
    return head.version() >= 11 ? !close : keep;
}

Response reply(const RequestHead& head, http::status status, ResponseBytes body,
               std::string_view content_type) {
    Response response{status, head.version()};
    response.set(http::field::content_type, content_type);
    set_public_page_headers(response);
    response.keep_alive(wants_keep_alive(head));
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

Response reply_json(const RequestHead& head, int status, const nlohmann::ordered_json& body) {
    return reply(head, static_cast<http::status>(status), body.dump(),
                 "application/json; charset=utf-8");
}

Response compressed(const RequestHead& head, Response response, CompressedCopy& copy) {
    response.set(http::field::vary, "Accept-Encoding");
    if (!accepts_gzip(head[http::field::accept_encoding])) {
        return response;
    }
    if (auto gzipped = copy.of(response.body().view())) {
        response.body() = ResponseBytes(std::move(gzipped));
        response.set(http::field::content_encoding, "gzip");
        response.prepare_payload();
    }
    return response;
}

Response immutable_webp(const RequestHead& head, std::string_view name, ResponseBytes bytes) {
    const std::string tag = "\"" + std::string(name) + "\"";
    Response response = matches_tag(head[http::field::if_none_match], tag)
                            ? reply(head, http::status::not_modified, std::string(), "image/webp")
                            : reply(head, http::status::ok, std::move(bytes), "image/webp");
    if (response.result() == http::status::not_modified) {
        response.erase(http::field::content_length);
    }
    response.set(http::field::etag, tag);
    response.set(http::field::cache_control, IMMUTABLE);
    return response;
}

Response error_reply(const RequestHead& head, int status, std::string_view msg) {
    return reply_json(head, status, {{"code", status}, {"msg", msg}});
}

Response closing_error(unsigned version, int status, std::string_view msg) {
    RequestHead head;
    head.version(version);
    head.set(http::field::connection, "close");
    return error_reply(head, status, msg);
}

Response retry_later(unsigned version, int status, std::string_view msg) {
    Response response = closing_error(version, status, msg);
    response.set(http::field::retry_after, std::to_string(RETRY_AFTER_SECONDS));
    return response;
}

Response method_not_allowed(const RequestHead& head, std::string_view allowed,
                            std::string_view hint) {
    Response response = error_reply(head, 405, hint);
    response.set(http::field::allow, allowed);
    return response;
}

}  // namespace quillmere::receiver
