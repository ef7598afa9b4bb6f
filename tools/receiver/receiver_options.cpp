#include "tools/receiver/receiver_options.h"

#include <charconv>
#include <optional>

namespace quillmere::receiver {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "ADDR:PORT", "[V6ADDR]:PORT" or ":PORT" (all interfaces of the default address family).
std::optional<std::string> apply_listen(std::string_view text, ReceiverOptions& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return "--listen wants ADDR:PORT";
    }
    std::string_view host = text.substr(0, colon);
    const auto port = parse_number<int>(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535) {
        return "--listen: the port must be a number from 0 to 65535";
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    options.host = host.empty() ? "0.0.0.0" : std::string(host);
    options.port = *port;
    return std::nullopt;
}

}  // namespace

ParsedOptions parse_options(std::span<const std::string_view> args) {
    ReceiverOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        if (name == "-h" || name == "--help") {
            return HelpRequested{};
        }
        if (name != "--listen" && name != "--data" && name != "--token" && name != "--max-bytes") {
            return "unknown option " + std::string(name);
        }
        if (i + 1 == args.size()) {
            return std::string(name) + " needs a value";
        }
        const std::string_view value = args[++i];
        if (name == "--listen") {
            if (auto error = apply_listen(value, options)) {
                return *error;
            }
        } else if (name == "--data") {
            if (value.empty()) {
                return "--data needs a directory";
            }
            options.data_dir = std::filesystem::path(value);
        } else if (name == "--token") {
            if (value.empty()) {
                return "--token needs a non-empty secret";
            }
            options.token = std::string(value);
        } else {
            const auto bytes = parse_number<std::size_t>(value);
            if (!bytes || *bytes == 0) {
                return "--max-bytes wants a positive number";
            }
            options.max_bytes = *bytes;
        }
    }
    return options;
}

std::string_view usage_text() {
    return "usage: quillmere-receiver [--listen ADDR:PORT] [--data DIR] [--token SECRET]\n"
           "                          [--max-bytes N]\n"
           "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8765; port 0 picks one)\n"
           "  --data DIR          where pictures are stored (default ./quillmere-shots)\n"
           "  --token SECRET      uploads must carry ?token=SECRET\n"
           "  --max-bytes N       largest picture accepted (default 8 MiB)\n"
           "Uploads go to POST /upload; the audience page is GET /.\n";
}

}  // namespace quillmere::receiver
