#pragma once

#include <memory>
#include <string>

// curl's own declaration: users of this header need not see curl's.
typedef struct Curl_URL CURLU;

namespace quillmere {

struct CurlUrlCleanup {
    void operator()(CURLU* url) const;
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// An upload address as the transfer uses it: only http and https pass.
struct UploadAddress {
    CurlUrl url;
    std::string scheme;  // "http" or "https", in lower case
    std::string host;    // in lower case
    long port = 0;       // the scheme's own port when none is written
    // The address without user name and password, for the run log.
    std::string shown;
};

// Parses address the way curl will send to it. Throws std::runtime_error for an empty or
// malformed address and for every scheme but http and https; the message never repeats the
// address, which may carry a password.
UploadAddress parse_upload_address(const std::string& address);

// Whether an upload moved from one address to another is sent on to the new one. Only a move
// that keeps the picture with the same server, and encrypted if it was, is followed.
enum class MoveVerdict {
    follow,        // same host and port, or http to https on the same host
    other_server,  // another host or another port
    unencrypted,   // https down to http
};
MoveVerdict judge_move(const UploadAddress& from, const UploadAddress& to);

// url with any user name and password taken out; url itself when it does not parse.
std::string without_credentials(const std::string& url);

}  // namespace quillmere
