// quillmere-tool: the engine's change hash and upload, run on picture files from a terminal,
// for people setting up an endpoint or choosing a threshold.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "engine/app_state.h"
#include "engine/change_detector.h"
#include "engine/upload_client.h"
#include "shell/qimage_conversion.h"
#include "shell/system_proxy_resolver.h"

namespace quillmere {
namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* SYNOPSIS =
    "Usage: quillmere-tool hash FILE...\n"
    "  or:  quillmere-tool upload URL FILE [--quality Q]\n";

constexpr const char* HELP =
    "\n"
    "Runs the change hash and the upload of the Quillmere screen uploader on picture files,\n"
    "for setting up an upload endpoint or choosing a change sensitivity.\n"
    "\n"
    "Commands:\n"
    "  hash FILE...         print each picture's 256-bit average hash as 64 hex digits and\n"
    "                       its file name; with two files also the number of bits in which\n"
    "                       they differ\n"
    "  upload URL FILE      post the picture the way the program does, print the log lines\n"
    "                       and the reply; succeeds only when the reply's code is 0; a\n"
    "                       reply that is not JSON is saved as api_error_*.html in the\n"
    "                       current folder\n"
    "\n"
    "Network:\n"
    "  Uploads go through the system's proxy settings (Windows' settings, PAC and WPAD;\n"
    "  GNOME's or KDE's settings on Linux); http_proxy, https_proxy, all_proxy and\n"
    "  no_proxy win where they are set. A proxy's user name and password come from its\n"
    "  URL (http://user:password@host:port), the environment or the system settings,\n"
    "  and are never printed. Redirects are followed only to the same host and port, or\n"
    "  from http to https on the same host, at most 5. Connecting, and every wait in which\n"
    "  nothing moves, may take 15 s; the whole upload 120 s.\n"
    "  Text from the server is printed with control characters escaped (\\n, \\x1b).\n"
    "\n"
    "Exit status: 0 on success, 1 when a picture cannot be read or the upload fails,\n"
    "2 when the command line is wrong.\n"
    "\n"
    "Options:\n"
    "  --quality Q          WebP quality of the upload, 60 to 97 (default 80);\n"
    "                       --quality=Q works too\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Examples:\n"
    "  $ quillmere-tool hash before.png after.png\n"
    "  $ quillmere-tool upload http://127.0.0.1:8765/upload slide.png --quality=90\n";

int usage_error(std::string_view problem) {
    std::cerr << "quillmere-tool: " << problem << "\n"
              << SYNOPSIS << "Try 'quillmere-tool --help' for more information.\n";
    return EXIT_USAGE;
}

std::optional<Picture> read_picture(const std::string& file) {
    try {
        return load_picture(QString::fromLocal8Bit(file.c_str()));
    } catch (const std::exception& e) {
        std::cerr << "quillmere-tool: " << file << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

int run_hash(const std::vector<std::string>& files) {
    if (files.empty()) return usage_error("hash needs at least one picture file");
    std::vector<AverageHash> hashes;
    for (const std::string& file : files) {
        const std::optional<Picture> picture = read_picture(file);
        if (!picture) continue;
        hashes.push_back(average_hash(*picture));
        std::cout << hash_to_hex(hashes.back()) << ' ' << file << '\n';
    }
    if (hashes.size() != files.size()) return EXIT_FAILED;
    if (hashes.size() == 2) {
        std::cout << "distance: " << hash_distance(hashes[0], hashes[1]) << '\n';
    }
    return 0;
}

std::optional<double> parse_quality(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < QUALITY_MIN || value > QUALITY_MAX) return std::nullopt;
    return value;
}

int run_upload(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    double quality = QUALITY_DEFAULT;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> quality_text;
        if (arg == "--quality") {
            if (i + 1 == args.size()) return usage_error("--quality needs a value");
            quality_text = args[++i];
        } else if (arg.starts_with("--quality=")) {
            quality_text = arg.substr(std::string_view("--quality=").size());
        } else if (arg.starts_with("--")) {
            return usage_error("unknown option " + std::string(arg));
        } else {
            positional.emplace_back(arg);
            continue;
        }
        const std::optional<double> parsed = parse_quality(*quality_text);
        if (!parsed) return usage_error("quality must be a number from 60 to 97");
        quality = *parsed;
    }
    if (positional.size() != 2) return usage_error("upload needs a URL and one picture file");

    const std::optional<Picture> picture = read_picture(positional[1]);
    if (!picture) return EXIT_FAILED;

    AppState state;
    state.set_log_sink([](std::string line) { std::cout << line << std::endl; });
    state.url_var.set(positional[0]);
    state.quality_var.set(quality);
    UploadOptions options;
    // A terminal tool writes where it is run, like other tools that save files; the folder it
    // is installed in is no place for them.
    options.error_page_dir = std::filesystem::current_path();
    options.proxy_resolver = std::make_shared<SystemProxyResolver>();
    try {
        const UploadReply reply = UploadClient(state, options).upload_webp(*picture);
        // render_reply escapes control characters as it quotes: the server's text cannot
        // drive the terminal.
        std::cout << render_reply(reply) << std::endl;
        return is_upload_success(reply) ? 0 : EXIT_FAILED;
    } catch (const std::exception& e) {
        std::cerr << "quillmere-tool: cannot prepare the picture: " << e.what() << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace
}  // namespace quillmere

int main(int argc, char** argv) {
    // Answered before Qt starts: help and version need nothing from it.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << quillmere::SYNOPSIS << quillmere::HELP;
        return 0;
    }
    if (first == "--version") {
        std::cout << "quillmere-tool " << QUILLMERE_VERSION << '\n';
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc < 2) return quillmere::usage_error("no command given");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "hash") return quillmere::run_hash(args);
    if (command == "upload") return quillmere::run_upload(args);
    return quillmere::usage_error("unknown command " + command);
}
