#include "tests/receiver/receiver_process.h"

#include <regex>

namespace quillmere::testing {

ReceiverProcess::ReceiverProcess(const std::vector<std::string>& args)
    : child_(QUILLMERE_RECEIVER_PATH, args) {}

std::optional<std::string> ReceiverProcess::wait_for_address(std::chrono::milliseconds timeout) {
    static const std::regex announce(R"(listening on (http://127\.0\.0\.1:[0-9]+)\r?\n)");
    std::string address;
    const bool announced = child_.wait_for_output(
        [&](const std::string& output) {
            std::smatch match;
            if (!std::regex_search(output, match, announce)) {
                return false;
            }
            address = match[1].str();
            return true;
        },
        timeout);
    return announced ? std::optional<std::string>(address) : std::nullopt;
}

bool ReceiverProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    return child_.wait_for_output(text, timeout);
}

#ifndef _WIN32
std::optional<int> ReceiverProcess::stop(int signal_number, std::chrono::milliseconds timeout) {
    child_.send_signal(signal_number);
    const std::optional<int> code = wait_for_exit(timeout);
    if (code && *code == 128 + signal_number) {
        return std::nullopt;
    }
    return code;
}
#endif

std::optional<int> ReceiverProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    return child_.wait_for_exit(timeout);
}

std::string ReceiverProcess::output() const {
    return child_.output();
}

}  // namespace quillmere::testing
