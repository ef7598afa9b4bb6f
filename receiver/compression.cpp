#include "receiver/compression.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace quillmere::receiver {

bool accepts_gzip(std::string_view accept_encoding) {
    for (const auto& coding : boost::beast::http::ext_list(accept_encoding)) {
        const auto name = coding.first;
        if (!boost::beast::iequals(name, "gzip") && name != "*") {
            continue;
        }
        bool refused = false;
        for (const auto& parameter : coding.second) {
            if (boost::beast::iequals(parameter.first, "q")) {
                const auto q = parameter.second;
                refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (!refused) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<const std::string> CompressedCopy::of(std::string_view body) {
    {
        const std::lock_guard lock(mutex_);
        if (compressed_ && body_ == body) {
            return compressed_;
        }
    }
    // Outside the lock: two requests may both compress a new version once, but none waits.
    auto compressed = gzip(body);
    if (!compressed) {
        return nullptr;
    }
    auto shared = std::make_shared<const std::string>(std::move(*compressed));
    const std::lock_guard lock(mutex_);
    body_ = body;
    compressed_ = shared;
    return shared;
}

}  // namespace quillmere::receiver
