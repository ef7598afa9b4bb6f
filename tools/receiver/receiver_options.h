#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere::receiver {

struct ReceiverOptions {
    std::string host = "127.0.0.1";
    int port = 8765;  // 0 lets the system pick a free port
    std::filesystem::path data_dir = "quillmere-shots";
    std::string token;  // empty: uploads need no token
    std::size_t max_bytes = 8 * 1024 * 1024;
};

struct HelpRequested {};

// The options, a request for the usage text, or a message saying what is wrong.
using ParsedOptions = std::variant<ReceiverOptions, HelpRequested, std::string>;

// Parses the arguments after the program name.
ParsedOptions parse_options(std::span<const std::string_view> args);

std::string_view usage_text();

}  // namespace quillmere::receiver
