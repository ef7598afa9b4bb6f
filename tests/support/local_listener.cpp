#include "tests/support/local_listener.h"

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quillmere::testing {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using Length = int;
const Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket socket) {
    closesocket(socket);
}
// Winsock is started once for the process and left running.
void start_sockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}
#else
using Socket = int;
using Length = socklen_t;
const Socket kNoSocket = -1;
void close_socket(Socket socket) {
    ::close(socket);
}
void start_sockets() {}
#endif

// A socket bound to 127.0.0.1 at a port the system picks, listening when asked; its port.
Socket bound_socket(bool listen, int& port) {
    start_sockets();
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == kNoSocket) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    Length length = sizeof(address);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listen && ::listen(socket, 8) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(socket);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

}  // namespace

LocalListener::LocalListener() {
    socket_ = static_cast<long long>(bound_socket(true, port_));
}

LocalListener::~LocalListener() {
    close_socket(static_cast<Socket>(socket_));
}

bool LocalListener::was_contacted() const {
#ifdef _WIN32
    WSAPOLLFD entry{static_cast<Socket>(socket_), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, 0) > 0;
#else
    pollfd entry{static_cast<Socket>(socket_), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
#endif
}

int unused_local_port() {
    int port = 0;
    close_socket(bound_socket(false, port));
    return port;
}

}  // namespace quillmere::testing
