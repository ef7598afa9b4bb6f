#include "tests/receiver/raw_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillmere::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

RawConnection::RawConnection(int port, const std::string& from) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    // Any address of 127.0.0.0/8 is this machine's: a room of clients on one loopback.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        close(fd_);
        throw std::runtime_error("cannot bind to " + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("connect failed");
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawConnection::~RawConnection() {
    close(fd_);
}

std::size_t RawConnection::send(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size() && !closed_) {
        const ssize_t done =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            sent += static_cast<std::size_t>(done);
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
        pollfd entry{fd_, POLLOUT | POLLIN, 0};
        if (poll(&entry, 1, remaining_ms(deadline)) <= 0 || (entry.revents & POLLIN)) {
            break;  // timed out, or the peer answered: stop pushing and let the test read it
        }
    }
    return sent;
}

void RawConnection::read_some(std::chrono::milliseconds wait) {
    pollfd entry{fd_, POLLIN, 0};
    if (closed_ || poll(&entry, 1, static_cast<int>(wait.count())) <= 0) {
        return;
    }
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        closed_ = true;
    }
}

bool RawConnection::has_news(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    return closed_ || !received_.empty() || poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

std::string RawConnection::read_until_closed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!closed_ && Clock::now() < deadline) {
        read_some(std::chrono::milliseconds(std::min(remaining_ms(deadline), 50)));
    }
    return received_;
}

bool RawConnection::receive_until(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (received_.find(text) == std::string::npos && !closed_ && Clock::now() < deadline) {
        read_some(std::chrono::milliseconds(std::min(remaining_ms(deadline), 50)));
    }
    return received_.find(text) != std::string::npos;
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
    read_until_closed(timeout);
    return closed_;
}

CrowdClosed crowd_after_newer(int port, int silent, int newer) {
    using namespace std::chrono_literals;
    std::vector<std::unique_ptr<RawConnection>> silent_ones;
    for (int i = 0; i < silent; ++i) {
        silent_ones.push_back(std::make_unique<RawConnection>(port));
    }
    // Silent past the receiver's second of grace, with room for a loaded machine.
    std::this_thread::sleep_for(1500ms);
    std::vector<std::unique_ptr<RawConnection>> newer_ones;
    for (int i = 0; i < newer; ++i) {
        newer_ones.push_back(std::make_unique<RawConnection>(port));
    }
    // Time for the receiver to take the newer ones, closing silent ones to make room.
    std::this_thread::sleep_for(300ms);
    CrowdClosed closed;
    for (auto& connection : silent_ones) {
        closed.silent += connection->closed_within(1ms) ? 1 : 0;
    }
    for (auto& connection : newer_ones) {
        closed.newer += connection->closed_within(1ms) ? 1 : 0;
    }
    return closed;
}

int port_of(const std::string& base_url) {
    return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

std::size_t raise_own_open_file_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace quillmere::testing
