#pragma once

#include <string>
#include <vector>

namespace quillmere::receiver {

struct ReachableHost {
    std::string interface_name;  // empty for a host that was given, not found
    std::string host;            // as written in a URL: IPv6 in brackets
};

struct InterfaceAddress {
    std::string interface_name;
    std::string address;  // numeric, IPv6 without brackets
};

// Whether the host means every interface ("0.0.0.0" or "::").
bool is_wildcard(const std::string& host);

// The hosts other machines can use to reach a server bound to `bound_host`: for a wildcard,
// the address of every interface that is up and not loopback (IPv4 for 0.0.0.0, IPv4 and
// global IPv6 for ::); otherwise the bound host itself.
std::vector<ReachableHost> reachable_hosts(const std::string& bound_host);

// The addresses of the interfaces that are up and not loopback, IPv6 ones (other than
// link-local, which need a zone that browsers do not take in a URL) only when asked for. One
// implementation per system.
std::vector<InterfaceAddress> interface_addresses(bool with_v6);

}  // namespace quillmere::receiver
