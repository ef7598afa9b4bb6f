#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <curl/curl.h>

namespace quillmere {

// One request of an upload: one POST, no redirect followed, through one route.
struct TransferPlan {
    CURL* handle = nullptr;
    CURLU* url = nullptr;
    curl_mime* mime = nullptr;
    // A proxy URL as curl takes it, or empty for a direct connection.
    std::string route{};
    // Ask before sending the body: a proxy that wants a password then answers with its 407
    // before the body goes out, instead of cutting the body off.
    bool ask_before_body = false;
    // Bounds connecting, and each later wait in which no byte moves either way.
    std::chrono::milliseconds stall_limit{0};
    // Bounds the whole request.
    std::chrono::milliseconds time_left{0};
    // PEM certificates to trust instead of the system's; empty for the system's.
    std::filesystem::path ca_file{};
};

// Where a transfer stood when no byte had moved for the stall limit.
enum class Stall {
    none,
    sending,    // part of the body was still to go
    waiting,    // the whole body was sent, no reply had come
    receiving,  // the reply had begun
};

struct TransferOutcome {
    CURLcode code = CURLE_OK;
    // curl's description of a failure.
    std::string error;
    Stall stall = Stall::none;
    // The whole request ran out of time_left.
    bool out_of_time = false;
    // The reply's status, and a proxy's answer to CONNECT.
    long status = 0;
    long connect_status = 0;
    // Where a redirect points, resolved against the request's address; empty otherwise.
    std::string location;
    std::string body;
    bool body_too_large = false;
    std::string content_type;
    // Bytes of the body handed to the network, of the body in all, and of the reply received.
    std::int64_t sent = 0;
    std::int64_t to_send = 0;
    std::int64_t received = 0;
};

// A reply beyond this size is a failed exchange, not something to hold in memory.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{32} << 20;

TransferOutcome run_transfer(const TransferPlan& plan);

}  // namespace quillmere
