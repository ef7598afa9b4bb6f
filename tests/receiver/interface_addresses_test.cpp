#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "receiver/reachable_hosts.h"

namespace quillmere::receiver {
namespace {

#ifdef _WIN32
struct Sockets {
    Sockets() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Sockets() { WSACleanup(); }
};
void close_socket(SOCKET s) {
    closesocket(s);
}
#else
struct Sockets {};
using SOCKET = int;
void close_socket(int s) {
    close(s);
}
#endif

// Whether a datagram socket can be bound to the address: true only for this machine's own.
bool can_bind(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        size = sizeof *v6;
    } else {
        return false;
    }
    const SOCKET s = socket(family, SOCK_DGRAM, 0);
    const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&storage), size) == 0;
    close_socket(s);
    return bound;
}

// The system's own list of interfaces: every address is this machine's, numeric, not a
// loopback one, and IPv6 (never link-local) only when asked for.
TEST(InterfaceAddresses, ListsThisMachinesOwnAddressesWithoutLoopback) {
    [[maybe_unused]] const Sockets sockets;
    for (const bool with_v6 : {false, true}) {
        SCOPED_TRACE(with_v6 ? "with IPv6" : "IPv4 only");
        const std::vector<InterfaceAddress> found = interface_addresses(with_v6);
        // The test machines have a network interface besides loopback.
        EXPECT_FALSE(found.empty());
        for (const InterfaceAddress& entry : found) {
            SCOPED_TRACE(entry.interface_name + " " + entry.address);
            EXPECT_FALSE(entry.interface_name.empty());
            const bool is_v6 = entry.address.find(':') != std::string::npos;
            EXPECT_TRUE(with_v6 || !is_v6);
            EXPECT_FALSE(entry.address.starts_with("127.") || entry.address == "::1");
            EXPECT_FALSE(entry.address.starts_with("fe80:"));
            EXPECT_TRUE(can_bind(entry.address));
        }
    }
}

}  // namespace
}  // namespace quillmere::receiver
