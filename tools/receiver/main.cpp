// quillmere-receiver: stores the pictures the program uploads and shows them on a web page.
#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/receiver/receiver_options.h"
#include "tools/receiver/receiver_server.h"

namespace {

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) {
    stop_requested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmere::receiver;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_options(args);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << usage_text();
        return 0;
    }
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "quillmere-receiver: " << *error << "\n" << usage_text();
        return 2;
    }
    const auto& options = std::get<ReceiverOptions>(parsed);

    // Installed before the address is printed, so whoever reads it may stop the receiver at once.
    // The handler only raises a flag; stopping the server is not safe inside a handler.
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    try {
        ReceiverServer server(options, std::cout);
        server.bind();
        std::cout << "quillmere-receiver listening on " << server.base_url() << "\n"
                  << "upload address: " << server.base_url() << "/upload\n"
                  << "audience page:  " << server.base_url() << "/\n"
                  << "pictures go to: " << options.data_dir.string() << std::endl;

        std::atomic<bool> finished{false};
        // stop() takes effect only once the server runs, so a signal that came earlier waits.
        std::thread watcher([&] {
            while (!finished.load() && !(stop_requested.load() && server.is_running())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            server.stop();
        });
        server.run();
        finished.store(true);
        watcher.join();
        std::cout << "quillmere-receiver stopped" << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "quillmere-receiver: " << error.what() << "\n";
        return 1;
    }
}
