#include "receiver/compression.h"

#include <optional>

#include <boost/beast/core/string.hpp>

namespace quillmere::receiver {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
    // A coding named outright decides; "*" stands for any coding not named.
    std::optional<bool> named;
    std::optional<bool> any;
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        const std::string_view item = accept_encoding.substr(0, comma);
        accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                      : comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        bool refused = false;
        if (semicolon != std::string_view::npos) {
            const std::string_view parameter = trimmed(item.substr(semicolon + 1));
            if (parameter.size() > 2 && boost::beast::iequals(parameter.substr(0, 2), "q=")) {
                refused = parameter.substr(2).find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (boost::beast::iequals(coding, "gzip")) {
            named = !refused;
        } else if (coding == "*") {
            any = !refused;
        }
    }
    return named.value_or(any.value_or(false));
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
