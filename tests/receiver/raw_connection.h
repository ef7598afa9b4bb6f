#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::testing {

// A TCP connection to 127.0.0.1 that sends exactly what a test writes, for clients that
// misbehave: silent ones, slow ones and ones that send too much. Every wait is bounded.
class RawConnection {
  public:
    // From the loopback address `from`; throws std::runtime_error when the connection cannot
    // be made.
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends what fits without waiting longer than `timeout`; returns the bytes sent, which is
    // short of the whole when the peer stopped reading, answered or closed.
    std::size_t send(std::string_view bytes,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // Whether the peer has sent something or closed within the time-out.
    bool has_news(std::chrono::milliseconds timeout);

    // Reads until the peer closes or the time-out passes; everything received.
    std::string read_until_closed(std::chrono::milliseconds timeout);

    // Reads until what was received holds `text`; false when the time-out passed first or the
    // peer closed without sending it.
    bool receive_until(std::string_view text, std::chrono::milliseconds timeout);
    const std::string& received() const { return received_; }

    // True when the peer closed the connection (or reset it) within the time-out.
    bool closed_within(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
    // Reads once what is there, waiting at most `wait`.
    void read_some(std::chrono::milliseconds wait);
};

// How many of a crowd of silent connections and of the newer ones opened after them were closed.
struct CrowdClosed {
    int silent = 0;
    int newer = 0;
};

// Opens `silent` connections that send nothing, waits until they have been silent for over a
// second, opens `newer` ones from the same address, and counts which of each were closed.
CrowdClosed crowd_after_newer(int port, int silent, int newer);

// The port of an address such as "http://127.0.0.1:8765".
int port_of(const std::string& base_url);

// Raises the process's own open-file limit to the hard limit, for tests that open thousands of
// connections; returns the limit in force.
std::size_t raise_own_open_file_limit();

}  // namespace quillmere::testing
