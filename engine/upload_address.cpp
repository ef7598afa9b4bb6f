#include "engine/upload_address.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include <curl/curl.h>

namespace quillmere {

void CurlUrlCleanup::operator()(CURLU* url) const {
    curl_url_cleanup(url);
}

namespace {

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

std::string part_of(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
    const CurlText text(raw);
    return text ? std::string(text.get()) : std::string();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The URL without user name and password.
std::string shown_url(CURLU* url) {
    const CurlUrl copy(curl_url_dup(url));
    if (!copy) return {};
    curl_url_set(copy.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(copy.get(), CURLUPART_PASSWORD, nullptr, 0);
    return part_of(copy.get(), CURLUPART_URL);
}

}  // namespace

UploadAddress parse_upload_address(const std::string& address) {
    if (address.empty()) throw std::runtime_error("empty upload address");
    UploadAddress parsed;
    parsed.url.reset(curl_url());
    if (!parsed.url) throw std::bad_alloc();
    if (const CURLUcode rc = curl_url_set(parsed.url.get(), CURLUPART_URL, address.c_str(), 0);
        rc != CURLUE_OK) {
        throw std::runtime_error(curl_url_strerror(rc));
    }
    parsed.scheme = lower(part_of(parsed.url.get(), CURLUPART_SCHEME));
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        throw std::runtime_error(std::string(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)) +
                                 ": " + parsed.scheme);
    }
    parsed.host = lower(part_of(parsed.url.get(), CURLUPART_HOST));
    parsed.port = std::stol("0" + part_of(parsed.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
    parsed.shown = shown_url(parsed.url.get());
    return parsed;
}

MoveVerdict judge_move(const UploadAddress& from, const UploadAddress& to) {
    if (from.scheme == "https" && to.scheme == "http") return MoveVerdict::unencrypted;
    if (from.host != to.host) return MoveVerdict::other_server;
    if (from.scheme == "http" && to.scheme == "https") return MoveVerdict::follow;
    return from.port == to.port ? MoveVerdict::follow : MoveVerdict::other_server;
}

std::string without_credentials(const std::string& url) {
    // What cannot be parsed loses everything up to its last "@", where a password would end.
    const std::size_t at = url.rfind('@');
    const std::string rest = at == std::string::npos ? url : url.substr(at + 1);
    const CurlUrl parsed(curl_url());
    if (!parsed) return rest;
    // Proxy addresses may come without a scheme, as curl takes them.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return rest;
    }
    const std::string shown = shown_url(parsed.get());
    return shown.empty() ? rest : shown;
}

}  // namespace quillmere
