#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

#include "receiver/reachable_hosts.h"

namespace quillmere::receiver {
namespace {

struct InterfaceListFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::vector<InterfaceAddress> interface_addresses(bool with_v6) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return {};
    }
    const std::unique_ptr<ifaddrs, InterfaceListFree> list(raw);
    std::vector<InterfaceAddress> found;
    for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || !(item->ifa_flags & IFF_UP) ||
            (item->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (item->ifa_addr->sa_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        } else if (with_v6 && item->ifa_addr->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) {
                continue;
            }
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        found.push_back({item->ifa_name, text});
    }
    return found;
}

}  // namespace quillmere::receiver
