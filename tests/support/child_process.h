#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::testing {

// A program started as a child process with its standard output and error read by this
// object: together in one text (as a terminal shows them) or apart. Its standard input is
// empty. Killed on destruction if still running. posix_spawn on POSIX, CreateProcess on
// Windows; the readers are threads, so a chatty child never blocks on a full pipe.
class ChildProcess {
  public:
    enum class Streams { together, apart };

    // Runs in folder when one is given. Throws std::runtime_error when the program cannot be
    // started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 Streams streams = Streams::together, const std::filesystem::path& folder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Standard output (with the errors when together) and standard error so far.
    std::string output() const;
    std::string errors() const;

    // Waits until the output holds text; false once the time-out passes or the output ends
    // without it.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const;
    // The same for any test of the output (called under a lock: it must not call back).
    bool wait_for_output(const std::function<bool(const std::string& output)>& holds,
                         std::chrono::milliseconds timeout) const;

    // Waits for the program to end, then for the rest of its output; the exit code (128 + the
    // signal's number when a signal ended it, as shells report it), or none when it did not
    // end in time.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // Ends the program at once; its exit code is then 137 on every system.
    void kill();

#ifndef _WIN32
    // Sends a POSIX signal; Windows programs have no counterpart that all of them receive.
    void send_signal(int signal_number);
    // The process's id, for reading its figures from /proc.
    int pid() const;
#endif

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere::testing
