#include "engine/proxy_selector.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace quillmere {

namespace {

// Addresses an upload client meets in one run are few; more are a user typing.
constexpr std::size_t MOST_ANSWERS = 16;

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> first_variable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::optional<std::string> value = variable(name)) return value;
    }
    return std::nullopt;
}

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A name or address as no_proxy compares it: no brackets around IPv6, no dot at either end.
std::string_view bare_host(std::string_view text) {
    for (const auto& [front, back] : {std::pair{'[', ']'}, std::pair{'.', '.'}}) {
        if (!text.empty() && text.front() == front) text.remove_prefix(1);
        if (!text.empty() && text.back() == back) text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool no_proxy_lists(std::string_view no_proxy, std::string_view host) {
    host = bare_host(host);
    std::size_t start = 0;
    while (start <= no_proxy.size()) {
        const std::size_t end = std::min(no_proxy.find_first_of(", \t", start), no_proxy.size());
        std::string_view entry = no_proxy.substr(start, end - start);
        start = end + 1;
        if (entry == "*") return true;
        entry = bare_host(entry);
        if (entry.empty() || entry.size() > host.size()) continue;
        const std::string_view tail = host.substr(host.size() - entry.size());
        const bool whole = entry.size() == host.size();
        if (same_letters(tail, entry) && (whole || host[host.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> environment_proxy(const UploadAddress& address) {
    // curl reads only the lower-case http_proxy: a web server's CGI sets HTTP_PROXY from a
    // request header.
    std::optional<std::string> proxy = address.scheme == "https"
                                           ? first_variable({"https_proxy", "HTTPS_PROXY"})
                                           : variable("http_proxy");
    if (!proxy) proxy = first_variable({"all_proxy", "ALL_PROXY"});
    if (const std::optional<std::string> skip = first_variable({"no_proxy", "NO_PROXY"});
        skip && no_proxy_lists(*skip, address.host)) {
        return std::string();
    }
    return proxy;
}

ProxySelector::ProxySelector(std::shared_ptr<const ProxyResolver> resolver,
                             std::chrono::steady_clock::duration keep_answers)
    : resolver_(std::move(resolver)), keep_answers_(keep_answers) {}

std::vector<std::string> ProxySelector::routes_for(const UploadAddress& address) {
    if (std::optional<std::string> proxy = environment_proxy(address)) return {*proxy};
    if (!resolver_) return {std::string()};
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        const auto kept = answers_.find(address.shown);
        if (kept != answers_.end() && kept->second.expires > now) return kept->second.routes;
    }
    // A PAC script or WPAD may take a while: not under the lock.
    std::vector<std::string> routes = resolver_->proxies_for(address.shown);
    if (routes.empty()) routes.emplace_back();
    std::lock_guard lock(mutex_);
    if (answers_.size() >= MOST_ANSWERS)
        std::erase_if(answers_, [&](const auto& entry) { return entry.second.expires <= now; });
    if (answers_.size() >= MOST_ANSWERS) answers_.clear();
    answers_[address.shown] = Answer{routes, now + keep_answers_};
    return routes;
}

void ProxySelector::reached(const UploadAddress& address, const std::string& route) {
    std::lock_guard lock(mutex_);
    const auto kept = answers_.find(address.shown);
    if (kept == answers_.end()) return;
    std::vector<std::string>& routes = kept->second.routes;
    const auto found = std::find(routes.begin(), routes.end(), route);
    if (found != routes.end()) std::rotate(routes.begin(), found, found + 1);
}

}  // namespace quillmere
