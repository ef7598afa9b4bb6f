#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace quillmere::testing {

// Plain HTTP over libcurl against the receiver on 127.0.0.1.
struct HttpReply {
    long status = 0;
    std::string body;
    std::string content_type;
    std::string headers;
};

struct Part {
    std::string field;
    std::string file_name;
    std::string bytes;
};

// `headers` are whole lines such as "If-None-Match: \"x\"".
HttpReply get(const std::string& url, const std::vector<std::string>& headers = {});
HttpReply post_parts(const std::string& url, const std::vector<Part>& parts);
HttpReply post_body(const std::string& url, const std::string& body,
                    const std::string& content_type);

// A lossless WebP; with `noisy` its pixels are random, so it does not compress.
std::string make_webp(int width, int height, std::uint8_t seed, bool noisy = false);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

nlohmann::json parse(const HttpReply& reply);

}  // namespace quillmere::testing
