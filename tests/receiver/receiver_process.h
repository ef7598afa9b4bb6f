#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::testing {

// The real quillmere-receiver program as a child process, its stdout and stderr read through
// a pipe. Killed on destruction if still running.
class ReceiverProcess {
  public:
    explicit ReceiverProcess(std::vector<std::string> args);
    ~ReceiverProcess();
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    // Waits for the line that announces the address; returns "http://127.0.0.1:PORT" or none
    // when the program ended or said nothing of the kind within the time-out.
    std::optional<std::string> wait_for_address(std::chrono::milliseconds timeout);

    // Waits until the output holds `text`; false after the time-out.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);

    // Sends the signal and waits for the end; the exit code, or none when it did not end in
    // time or ended by a signal.
    std::optional<int> stop(int signal_number, std::chrono::milliseconds timeout);

    // Waits for the program to end by itself.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // Everything the program printed so far.
    const std::string& output();

  private:
    // Reads what is there, waiting at most `wait`; false once the pipe is closed.
    bool read_some(std::chrono::milliseconds wait);
    // Reads everything that is already there.
    void drain();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
    std::optional<int> exit_code_;
    bool exited_ = false;
};

}  // namespace quillmere::testing
