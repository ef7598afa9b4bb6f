// quillmere-receiver: stores the pictures the program uploads and shows them on a web page.
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "receiver/reachable_hosts.h"
#include "receiver/receiver_options.h"
#include "receiver/receiver_server.h"
#include "receiver/upload_access.h"
#include "receiver/url_text.h"

namespace {

using namespace quillmere::receiver;

void print_access(UploadAccess access) {
    switch (access) {
        case UploadAccess::TokenMade:
            std::cout << "made a random upload token, since the receiver is on the network "
                         "without --token; --token SECRET sets one of your own\n";
            break;
        case UploadAccess::OpenOnPurpose:
            std::cout << "warning: uploads are open to anyone who can reach this machine "
                         "(--open-uploads); anyone in the room can put a picture on the page\n";
            break;
        case UploadAccess::TokenGiven:
        case UploadAccess::LoopbackOnly:
            break;
    }
}

void print_addresses(const ReceiverServer& server, int port) {
    const ReceiverOptions& options = server.options();
    const std::string query =
        options.token.empty() ? "" : "?token=" + percent_encode(options.token);
    const auto hosts = reachable_hosts(options.host);
    if (is_wildcard(options.host)) {
        std::cout << "quillmere-receiver listening on port " << port << " of every interface\n";
        if (hosts.empty()) {
            std::cout << "no network interface other than loopback is up; from this machine use "
                         "http://127.0.0.1:"
                      << port << "/\n";
        }
    } else {
        std::cout << "quillmere-receiver listening on " << server.base_url() << "\n";
    }
    for (const auto& reachable : hosts) {
        const std::string base = "http://" + reachable.host + ":" + std::to_string(port);
        const std::string indent = reachable.interface_name.empty() ? "" : "  ";
        if (!reachable.interface_name.empty()) {
            std::cout << reachable.interface_name << ":\n";
        }
        std::cout << indent << "upload address: " << base << "/upload" << query << "\n"
                  << indent << "audience page:  " << base << "/\n";
    }
    if (!options.token.empty()) {
        std::cout << "use the upload address exactly as printed: it carries the token\n";
    }
    std::cout << "pictures go to: " << options.data_dir.string() << "\n"
              << "viewers at once: up to " << server.max_viewers() << " (open-file limit "
              << server.open_file_limit() << ")" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_options(args);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << usage_text();
        return 0;
    }
    if (std::holds_alternative<VersionRequested>(parsed)) {
        std::cout << "quillmere-receiver " << QUILLMERE_VERSION << "\n";
        return 0;
    }
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "quillmere-receiver: " << *error << "\n" << usage_text();
        return 2;
    }
    ReceiverOptions options = std::get<ReceiverOptions>(parsed);
    const UploadAccess access = settle_upload_access(options);
    try {
        ReceiverServer server(std::move(options), std::cout);
        const int port = server.bind();
        // Before the addresses are printed, so whoever reads them may stop the receiver at once.
        server.stop_on_signals();
        print_access(access);
        print_addresses(server, port);
        server.run();
        std::cout << "quillmere-receiver stopped" << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "quillmere-receiver: " << error.what() << "\n";
        return 1;
    }
}
