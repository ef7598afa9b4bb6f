#pragma once

#include <string>

#include "receiver/receiver_options.h"

namespace quillmere::receiver {

// How uploads are let in, once the options are settled.
enum class UploadAccess {
    TokenGiven,     // --token
    TokenMade,      // on the network without --token: a random token made at start
    LoopbackOnly,   // no token, but only this machine can reach the receiver
    OpenOnPurpose,  // on the network without a token, as --open-uploads asked
};

// Whether the host is this machine's loopback alone ("127.x.y.z", "::1", "localhost").
bool is_loopback_host(const std::string& host);

// Closes uploads unless they were opened on purpose: listening on anything but loopback
// without --token or --open-uploads makes a random token into the options.
UploadAccess settle_upload_access(ReceiverOptions& options);

// 128 random bits as 32 hexadecimal digits, from the system's random source.
std::string make_random_token();

}  // namespace quillmere::receiver
