#include "tests/receiver/receiver_http.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <webp/encode.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MimeHandle = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

HttpReply perform(CURL* curl, const std::string& url) {
    HttpReply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Sent as written, so that "../" reaches the server instead of being folded by the client.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode result = curl_easy_perform(curl);
    EXPECT_EQ(result, CURLE_OK) << url << ": " << curl_easy_strerror(result);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    reply.content_type = type ? type : "";
    return reply;
}

}  // namespace

HttpReply get(const std::string& url, const std::vector<std::string>& headers) {
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    HeaderList list(nullptr, curl_slist_free_all);
    for (const auto& header : headers) {
        list.reset(curl_slist_append(list.release(), header.c_str()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    return perform(curl.get(), url);
}

HttpReply post_parts(const std::string& url, const std::vector<Part>& parts) {
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    MimeHandle mime(curl_mime_init(curl.get()), curl_mime_free);
    for (const auto& part : parts) {
        curl_mimepart* item = curl_mime_addpart(mime.get());
        curl_mime_name(item, part.field.c_str());
        curl_mime_filename(item, part.file_name.c_str());
        curl_mime_type(item, "image/webp");
        curl_mime_data(item, part.bytes.data(), part.bytes.size());
    }
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    return perform(curl.get(), url);
}

HttpReply post_body(const std::string& url, const std::string& body,
                    const std::string& content_type) {
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    HeaderList headers(curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str()),
                       curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    return perform(curl.get(), url);
}

std::string make_webp(int width, int height, std::uint8_t seed, bool noisy) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = noisy ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i + seed);
    }
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

nlohmann::json parse(const HttpReply& reply) {
    return nlohmann::json::parse(reply.body, nullptr, false);
}

}  // namespace quillmere::testing
