#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app_state.h"
#include "engine/picture.h"

namespace quillmere {

// The endpoint's JSON value as parsed (member order kept), or one made up with code 998/999.
using UploadReply = nlohmann::ordered_json;

// True only when the reply is an object whose `code` is the number 0.
bool is_upload_success(const UploadReply& reply);
// The reply's `url` member as text; empty when it has none.
std::string reply_url(const UploadReply& reply);
// The reply as a Python literal shows it: {'code': 999, 'msg': '...'}.
std::string render_reply(const UploadReply& reply);

// Lossy WebP at the given quality; throws std::runtime_error when encoding fails.
std::vector<std::uint8_t> encode_webp(const Picture& picture, int quality);

struct UploadOptions {
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    // Where error pages ("api_error_*.html") are written: the program directory.
    std::filesystem::path error_page_dir;
};

class UploadClient {
public:
    UploadClient(const AppState& state, UploadOptions options);

    // Resizes to UPLOAD_SIZE, encodes at the effective quality and posts to the effective
    // address. Network and endpoint problems become the 998/999 replies; a failure to resize
    // or encode is thrown as std::exception.
    UploadReply upload_webp(const Picture& origin_img) const;

private:
    const AppState& state_;
    UploadOptions options_;
};

}  // namespace quillmere
