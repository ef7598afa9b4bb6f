#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "receiver/receiver_options.h"
#include "receiver/webp_check.h"

namespace quillmere::receiver {

struct Refusal {
    int status;
    std::string msg;
};

struct AcceptedPicture {
    std::string_view bytes;  // a view into the body that was checked
    WebpInfo info;
};

// What an upload must be: the token, an uncompressed multipart body of bounded size, one part
// named "data" holding one whole WebP picture within the size and pixel limits.
class UploadRules {
  public:
    explicit UploadRules(const ReceiverOptions& options);

    // The checks the request line and headers allow, made before any of the body is read.
    // `content_length` is none for a chunked body.
    std::optional<Refusal> check_head(std::string_view target, std::string_view content_type,
                                      std::string_view content_encoding,
                                      std::optional<std::uint64_t> content_length) const;

    // The checks on the whole body, which is at most body_limit() bytes.
    std::variant<AcceptedPicture, Refusal> check_body(std::string_view content_type,
                                                      std::string_view body) const;

    // The most body bytes read for one upload: the picture plus room for the multipart framing.
    std::uint64_t body_limit() const;
    Refusal body_too_large() const;

  private:
    std::string token_;
    std::uint64_t max_bytes_;
    std::uint64_t max_pixels_;
};

}  // namespace quillmere::receiver
