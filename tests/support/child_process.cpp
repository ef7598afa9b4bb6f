#include "tests/support/child_process.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quillmere::testing {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32

// One pipe end, closed on destruction.
class PipeEnd {
  public:
    PipeEnd() = default;
    explicit PipeEnd(HANDLE handle) : handle_(handle) {}
    ~PipeEnd() { reset(); }
    PipeEnd(PipeEnd&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    PipeEnd& operator=(PipeEnd&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    HANDLE get() const { return handle_; }
    void reset() {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits.
std::pair<PipeEnd, PipeEnd> child_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return {PipeEnd(read), PipeEnd(write)};
}

// Narrow text as the C runtime and std::filesystem::path::string() give it: the ANSI code page.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::string& arg) {
    const std::wstring wide = widen(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : wide) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The running child: its process handle and the read ends of its pipes.
class Spawned {
  public:
    Spawned(const std::string& program, const std::vector<std::string>& args, bool apart,
            const std::filesystem::path& folder) {
        auto [out_read, out_write] = child_pipe();
        std::pair<PipeEnd, PipeEnd> err;
        if (apart) err = child_pipe();
        std::wstring command = quoted(program);
        for (const std::string& arg : args) command += L" " + quoted(arg);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out_write.get();
        startup.hStdError = apart ? err.second.get() : out_write.get();
        PROCESS_INFORMATION info{};
        const std::wstring path = widen(program);
        const wchar_t* directory = folder.empty() ? nullptr : folder.c_str();
        if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, directory, &startup, &info)) {
            throw std::runtime_error("cannot start " + program);
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        out_ = std::move(out_read);
        err_ = std::move(err.first);
    }
    ~Spawned() { CloseHandle(process_); }

    // Reads one end until the child's side closes; blocks.
    void read_all(bool errors, const std::function<void(const char*, std::size_t)>& take) {
        const HANDLE pipe = errors ? err_.get() : out_.get();
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            take(buffer, got);
        }
    }

    // The exit code once ended within the wait; none otherwise.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }

    // The code a shell reports for a program ended by SIGKILL.
    void kill() { TerminateProcess(process_, 128 + 9); }

  private:
    HANDLE process_ = nullptr;
    PipeEnd out_;
    PipeEnd err_;
};

#else

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

std::pair<Fd, Fd> child_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {Fd(fds[0]), Fd(fds[1])};
}

class Spawned {
  public:
    Spawned(const std::string& program, std::vector<std::string> args, bool apart,
            const std::filesystem::path& folder) {
        auto [out_read, out_write] = child_pipe();
        std::pair<Fd, Fd> err;
        if (apart) err = child_pipe();
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, apart ? err.second.get() : out_write.get(),
                                         STDERR_FILENO);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start " + program);
        out_ = std::move(out_read);
        err_ = std::move(err.first);
    }
    ~Spawned() {
        if (!reaped_) ::waitpid(pid_, nullptr, 0);
    }

    void read_all(bool errors, const std::function<void(const char*, std::size_t)>& take) {
        const int fd = errors ? err_.get() : out_.get();
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            take(buffer, static_cast<std::size_t>(got));
        }
    }

    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!reaped_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (Clock::now() >= deadline) {
                return std::nullopt;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return code_;
    }

    void kill() { send_signal(SIGKILL); }
    void send_signal(int signal_number) {
        if (!reaped_) ::kill(pid_, signal_number);
    }
    int pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    Fd out_;
    Fd err_;
    bool reaped_ = false;
    int code_ = 0;
};

#endif

}  // namespace

struct ChildProcess::Impl {
    Impl(const std::string& program, const std::vector<std::string>& args, bool apart,
         const std::filesystem::path& folder)
        : spawned(program, args, apart, folder) {
        readers.emplace_back([this] { read(false); });
        if (apart) readers.emplace_back([this] { read(true); });
    }

    void read(bool errors) {
        spawned.read_all(errors, [&](const char* bytes, std::size_t size) {
            {
                std::lock_guard lock(mutex);
                (errors ? err : out).append(bytes, size);
            }
            changed.notify_all();
        });
        {
            std::lock_guard lock(mutex);
            ++ended_streams;
        }
        changed.notify_all();
    }

    void join_readers() {
        for (std::thread& reader : readers) {
            if (reader.joinable()) reader.join();
        }
    }

    Spawned spawned;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string out;
    std::string err;
    std::size_t ended_streams = 0;
    std::optional<int> exit;
    std::vector<std::thread> readers;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Streams streams, const std::filesystem::path& folder)
    : impl_(std::make_unique<Impl>(program, args, streams == Streams::apart, folder)) {}

ChildProcess::~ChildProcess() {
    if (!impl_->exit) {
        impl_->spawned.kill();
        impl_->exit = impl_->spawned.wait(std::chrono::hours(1));
    }
    impl_->join_readers();
}

std::string ChildProcess::output() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->out;
}

std::string ChildProcess::errors() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->err;
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const {
    return wait_for_output(
        [text](const std::string& output) { return output.find(text) != std::string::npos; },
        timeout);
}

bool ChildProcess::wait_for_output(const std::function<bool(const std::string& output)>& holds,
                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, timeout, [&] {
        return holds(impl_->out) || impl_->ended_streams == impl_->readers.size();
    });
    return holds(impl_->out);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (!impl_->exit) {
        impl_->exit = impl_->spawned.wait(timeout);
        if (!impl_->exit) return std::nullopt;
        // Whatever the child wrote before it ended is in the pipes; a grandchild that kept
        // them open would hold this up, and none of ours does.
        impl_->join_readers();
    }
    return impl_->exit;
}

void ChildProcess::kill() {
    impl_->spawned.kill();
}

#ifndef _WIN32
int ChildProcess::pid() const {
    return impl_->spawned.pid();
}

void ChildProcess::send_signal(int signal_number) {
    impl_->spawned.send_signal(signal_number);
}
#endif

}  // namespace quillmere::testing
