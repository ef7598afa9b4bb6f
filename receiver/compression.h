#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::receiver {

// Whether an Accept-Encoding field accepts gzip (a "gzip" or "*" coding whose q is not 0).
bool accepts_gzip(std::string_view accept_encoding);

// The gzip stream of the bytes; none where this build has no compressor.
std::optional<std::string> gzip(std::string_view bytes);

// The gzip copy of a body that changes now and then (the page, the list): made at the first
// request after each change and shared by every request until the next, so that a crowd costs
// one compression per version. Safe to use from several threads.
class CompressedCopy {
  public:
    // The gzip copy of `body`, or none where this build has no compressor.
    std::shared_ptr<const std::string> of(std::string_view body);

  private:
    std::mutex mutex_;
    std::string body_;
    std::shared_ptr<const std::string> compressed_;
};

}  // namespace quillmere::receiver
