#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace quillmere::testing {

// The real quillmere-receiver program as a child process, its stdout and stderr read
// together. Killed on destruction if still running.
class ReceiverProcess {
  public:
    explicit ReceiverProcess(const std::vector<std::string>& args);

    // Waits for the line that announces the address; returns "http://127.0.0.1:PORT" or none
    // when the program ended or said nothing of the kind within the time-out.
    std::optional<std::string> wait_for_address(std::chrono::milliseconds timeout);

    // Waits until the output holds `text`; false after the time-out.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);

#ifndef _WIN32
    // Sends the signal and waits for the end; the exit code, or none when it did not end in
    // time or ended by the signal itself.
    std::optional<int> stop(int signal_number, std::chrono::milliseconds timeout);
    int pid() const {
        return child_.pid();
    }
#endif

    // Waits for the program to end by itself.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // Everything the program printed so far.
    std::string output() const;

  private:
    ChildProcess child_;
};

}  // namespace quillmere::testing
