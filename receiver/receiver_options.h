#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere::receiver {

// The accepted ranges; a larger number is refused, not clamped.
constexpr std::uint64_t MAX_BYTES_LIMIT = 1024 * 1024 * 1024;
constexpr std::uint64_t MAX_PIXELS_LIMIT = std::uint64_t{16383} * 16383;  // WebP's largest
constexpr std::uint64_t MAX_KEEP_LIMIT = 10'000'000;
constexpr std::uint64_t MAX_STORE_BYTES_LIMIT = std::uint64_t{1} << 50;

struct ReceiverOptions {
    std::string host = "127.0.0.1";
    int port = 8765;  // 0 lets the system pick a free port
    std::filesystem::path data_dir = "quillmere-shots";
    std::string token;  // empty: uploads need no token
    // Without a token on an address other than loopback, whether uploads were opened to anyone
    // on purpose; otherwise the receiver makes a token.
    bool open_uploads = false;
    std::uint64_t max_bytes = 8 * 1024 * 1024;
    std::uint64_t max_pixels = 16'000'000;
    // The store's bounds: beyond either, the oldest pictures are removed.
    std::uint64_t keep = 2000;
    std::uint64_t max_store_bytes = std::uint64_t{2} * 1024 * 1024 * 1024;
};

struct HelpRequested {};
struct VersionRequested {};

// The options, a request for the usage or version text, or a message saying what is wrong.
using ParsedOptions = std::variant<ReceiverOptions, HelpRequested, VersionRequested, std::string>;

// Parses the arguments after the program name; "--name value" and "--name=value" alike.
ParsedOptions parse_options(std::span<const std::string_view> args);

std::string_view usage_text();

}  // namespace quillmere::receiver
