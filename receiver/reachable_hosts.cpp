#include "receiver/reachable_hosts.h"

namespace quillmere::receiver {
namespace {

std::string in_url(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

bool is_wildcard(const std::string& host) {
    return host == "0.0.0.0" || host == "::";
}

std::vector<ReachableHost> reachable_hosts(const std::string& bound_host) {
    if (!is_wildcard(bound_host)) {
        return {{"", in_url(bound_host)}};
    }
    std::vector<ReachableHost> hosts;
    for (const auto& found : interface_addresses(bound_host == "::")) {
        hosts.push_back({found.interface_name, in_url(found.address)});
    }
    return hosts;
}

}  // namespace quillmere::receiver
