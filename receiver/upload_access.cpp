#include "receiver/upload_access.h"

#include <random>

#include <boost/asio/ip/address.hpp>

namespace quillmere::receiver {

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    return !error && address.is_loopback();
}

UploadAccess settle_upload_access(ReceiverOptions& options) {
    if (!options.token.empty()) {
        return UploadAccess::TokenGiven;
    }
    if (is_loopback_host(options.host)) {
        return UploadAccess::LoopbackOnly;
    }
    if (options.open_uploads) {
        return UploadAccess::OpenOnPurpose;
    }
    options.token = make_random_token();
    return UploadAccess::TokenMade;
}

std::string make_random_token() {
    std::random_device source;
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t bits = source();
        for (int shift = 28; shift >= 0; shift -= 4) {
            token += DIGITS[(bits >> shift) & 0xf];
        }
    }
    return token;
}

}  // namespace quillmere::receiver
