#include "receiver/receiver_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace quillmere::receiver {
namespace {

constexpr std::array<std::string_view, 7> VALUED_OPTIONS = {
    "--listen", "--data", "--token", "--max-bytes", "--max-pixels", "--keep", "--max-store-bytes"};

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

std::optional<std::string> apply_count(std::string_view name, std::string_view value,
                                       std::uint64_t limit, std::uint64_t& target) {
    const auto number = parse_number<std::uint64_t>(value);
    if (!number || *number == 0 || *number > limit) {
        return std::string(name) + " wants a whole number from 1 to " + std::to_string(limit);
    }
    target = *number;
    return std::nullopt;
}

std::optional<std::string> apply(std::string_view name, std::string_view value,
                                 ReceiverOptions& options) {
    if (name == "--listen") {
        return apply_listen(value, options);
    }
    if (name == "--data") {
        if (value.empty()) {
            return "--data needs a directory";
        }
        options.data_dir = std::filesystem::path(value);
        return std::nullopt;
    }
    if (name == "--token") {
        if (value.empty()) {
            return "--token needs a non-empty secret";
        }
        options.token = std::string(value);
        return std::nullopt;
    }
    if (name == "--max-bytes") {
        return apply_count(name, value, MAX_BYTES_LIMIT, options.max_bytes);
    }
    if (name == "--keep") {
        return apply_count(name, value, MAX_KEEP_LIMIT, options.keep);
    }
    if (name == "--max-store-bytes") {
        return apply_count(name, value, MAX_STORE_BYTES_LIMIT, options.max_store_bytes);
    }
    return apply_count(name, value, MAX_PIXELS_LIMIT, options.max_pixels);
}

}  // namespace

ParsedOptions parse_options(std::span<const std::string_view> args) {
    ReceiverOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") {
            return HelpRequested{};
        }
        if (arg == "--version") {
            return VersionRequested{};
        }
        if (arg == "--open-uploads") {
            options.open_uploads = true;
            continue;
        }
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (std::find(VALUED_OPTIONS.begin(), VALUED_OPTIONS.end(), name) == VALUED_OPTIONS.end()) {
            return "unknown option " + std::string(arg);
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return std::string(name) + " needs a value";
        }
        if (auto error = apply(name, value, options)) {
            return *error;
        }
    }
    return options;
}

std::string_view usage_text() {
    return "usage: quillmere-receiver [--listen ADDR:PORT] [--data DIR] [--token SECRET]\n"
           "                          [--open-uploads] [--max-bytes N] [--max-pixels N]\n"
           "                          [--keep N] [--max-store-bytes N]\n"
           "Stores the WebP pictures uploaded to it and shows the latest on a web page.\n"
           "\n"
           "options:\n"
           "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8765, this machine only;\n"
           "                      0.0.0.0:PORT or [::]:PORT for the network; port 0 picks one)\n"
           "  --data DIR          where pictures are stored (default ./quillmere-shots)\n"
           "  --token SECRET      uploads must carry the secret; use the printed upload\n"
           "                      address exactly as it is. Listening on the network\n"
           "                      without one, the receiver makes a random token\n"
           "  --open-uploads      on the network without --token, take uploads from anyone\n"
           "  --max-bytes N       largest upload accepted, 1 to 1073741824 (default 8388608)\n"
           "  --max-pixels N      largest picture accepted in pixels (default 16000000)\n"
           "  --keep N            pictures kept; the oldest go first (default 2000)\n"
           "  --max-store-bytes N bytes of pictures kept on disk (default 2147483648)\n"
           "  --help              this text\n"
           "  --version           the version\n"
           "Each option also takes the form --name=VALUE.\n"
           "\n"
           "Uploads go to POST /upload; the audience page is GET /.\n"
           "\n"
           "example:\n"
           "  quillmere-receiver --listen 0.0.0.0:8765 --token s3cret --data ~/shots\n";
}

}  // namespace quillmere::receiver
