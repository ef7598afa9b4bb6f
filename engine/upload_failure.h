#pragma once

#include <chrono>
#include <string>

#include "engine/upload_address.h"
#include "engine/upload_transfer.h"

namespace quillmere {

// The descriptions that follow "网络异常:" in a 999 reply, for failures the upload client
// tells apart. Addresses are shown without credentials; the rest is curl's own description.

// A failed transfer: a stall says where it stood, a route names its proxy, a body cut off
// says how much of it went.
std::string describe_failure(const TransferOutcome& outcome, const std::string& route,
                             std::chrono::milliseconds stall_limit,
                             std::chrono::milliseconds exchange_limit);

// A proxy's 407 (or 401): it wants a user name and password, or did not take the ones given.
std::string describe_proxy_refusal(const std::string& route, long status);

// A redirect that was not followed, and why.
std::string describe_unfollowed_move(long status, const UploadAddress& to, MoveVerdict verdict);
std::string describe_too_many_moves(int most);

// Whether the transfer never reached its proxy, so that the next route may be tried.
bool proxy_unreachable(const TransferOutcome& outcome);

}  // namespace quillmere
