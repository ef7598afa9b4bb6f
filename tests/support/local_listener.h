#pragma once

namespace quillmere::testing {

// A TCP socket listening on 127.0.0.1 at an ephemeral port that never accepts: shows whether
// a client tried to connect. Plain sockets on POSIX, Winsock on Windows.
class LocalListener {
  public:
    LocalListener();
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    int port() const { return port_; }
    // True once a connection waits to be accepted.
    bool was_contacted() const;

  private:
    // A SOCKET on Windows, a file descriptor elsewhere.
    long long socket_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int unused_local_port();

}  // namespace quillmere::testing
