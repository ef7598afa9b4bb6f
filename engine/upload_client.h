#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/error_pages.h"
#include "engine/picture.h"
#include "engine/proxy_resolver.h"
#include "engine/reply_text.h"
#include "engine/upload_reply.h"
#include "engine/webp_encoder.h"

namespace quillmere {

class ConnectionPool;
class ProxySelector;
struct TransferOutcome;
struct TransferPlan;
struct UploadAddress;

struct UploadOptions {
    // Bounds connecting, and each later wait in which no byte moves in either direction: a
    // slow uplink delivers a large picture as long as it keeps moving.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(15)};
    // Where error pages ("api_error_*.html") are written: beside the program, or where the
    // user's own files go when the program is installed.
    std::filesystem::path error_page_dir;
    // PEM certificates to trust instead of the system's; empty for the system's.
    std::filesystem::path ca_file;
    // Whether the run log names an error page by its whole path, for pages the user would
    // not look for where the program is; otherwise by its file name.
    bool log_error_page_path = false;
    // Bounds the whole exchange, redirects and proxies tried included, so that nothing waits
    // forever.
    std::chrono::milliseconds exchange_timeout{std::chrono::seconds(120)};
    // The desktop's proxy settings. Without one uploads go direct unless the environment
    // names a proxy; the environment wins where it says something.
    std::shared_ptr<const ProxyResolver> proxy_resolver{};
    // How long the resolver's answer for an address is used again.
    std::chrono::milliseconds proxy_answer_life{std::chrono::minutes(1)};
};

class UploadClient {
  public:
    UploadClient(const AppState& state, UploadOptions options);
    ~UploadClient();

    // Resizes to UPLOAD_SIZE, encodes at the effective quality and posts to the effective
    // address. Network and endpoint problems become the 998/999 replies; a failure to resize
    // or encode is thrown as std::exception.
    UploadReply upload_webp(const Picture& origin_img) const;

    // The two halves of upload_webp, for a caller that sends the same picture again: the
    // picture resized and encoded at quality (throws as upload_webp does), and those bytes
    // posted to the effective address.
    static std::vector<std::uint8_t> encode_for_upload(const Picture& origin_img, int quality);
    UploadReply post_webp(const std::vector<std::uint8_t>& webp) const;

  private:
    UploadReply post(const std::string& url, const std::vector<std::uint8_t>& webp) const;
    // Tries the routes for address in order until one reaches its proxy, or goes direct; the
    // plan's route is then the one used.
    TransferOutcome send_by_first_route(TransferPlan& plan, const UploadAddress& address,
                                        std::chrono::steady_clock::time_point deadline) const;
    UploadReply answer(const std::string& body, const std::string& content_type) const;
    void save_error_page(const std::string& text) const;
    // Logs, once for each typed address and the one that answered it, where the upload went.
    void announce_move(const std::string& typed, const UploadAddress& answered) const;

    const AppState& state_;
    UploadOptions options_;
    std::unique_ptr<ErrorPageStore> error_pages_;
    // Shared by every upload of this client, whichever thread runs it.
    std::unique_ptr<ConnectionPool> connections_;
    std::unique_ptr<ProxySelector> proxies_;
    mutable std::mutex announced_mutex_;
    mutable std::string announced_move_;
};

}  // namespace quillmere
