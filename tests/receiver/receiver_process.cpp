#include "tests/receiver/receiver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

extern char** environ;

namespace quillmere::testing {

using Clock = std::chrono::steady_clock;

ReceiverProcess::ReceiverProcess(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLMERE_RECEIVER_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_fd_ = fds[0];
    if (failed != 0) {
        close(out_fd_);
        throw std::runtime_error("cannot start " + args.front());
    }
}

ReceiverProcess::~ReceiverProcess() {
    if (!exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
}

bool ReceiverProcess::read_some(std::chrono::milliseconds wait) {
    pollfd entry{out_fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = read(out_fd_, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> ReceiverProcess::wait_for_address(std::chrono::milliseconds timeout) {
    static const std::regex announce(R"(listening on (http://127\.0\.0\.1:[0-9]+)\n)");
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        std::smatch match;
        if (std::regex_search(output_, match, announce)) {
            return match[1].str();
        }
        if (!read_some(std::chrono::milliseconds(50))) {
            break;
        }
    }
    return std::nullopt;
}

bool ReceiverProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || !read_some(std::chrono::milliseconds(50))) {
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

std::optional<int> ReceiverProcess::stop(int signal_number, std::chrono::milliseconds timeout) {
    if (!exited_) {
        kill(pid_, signal_number);
    }
    return wait_for_exit(timeout);
}

std::optional<int> ReceiverProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exited_ && Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            if (WIFEXITED(status)) {
                exit_code_ = WEXITSTATUS(status);
            }
        } else {
            read_some(std::chrono::milliseconds(20));
        }
    }
    if (exited_) {
        drain();
    }
    return exit_code_;
}

void ReceiverProcess::drain() {
    pollfd entry{out_fd_, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0 && read_some(std::chrono::milliseconds(0))) {
    }
}

const std::string& ReceiverProcess::output() {
    drain();
    return output_;
}

}  // namespace quillmere::testing
