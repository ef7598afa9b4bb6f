#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/proxy_resolver.h"
#include "engine/upload_address.h"

namespace quillmere {

// What the environment says for an address, as curl reads it: http_proxy for http,
// https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY; an empty string (direct)
// when no_proxy or NO_PROXY lists the host. None when the environment says nothing.
std::optional<std::string> environment_proxy(const UploadAddress& address);

// Whether a no_proxy value (names and addresses separated by commas or blanks, "*" for all)
// lists host: a name covers itself and every name below it.
bool no_proxy_lists(std::string_view no_proxy, std::string_view host);

// Picks the routes an upload tries: the environment's where it says something, else the
// desktop's resolver, whose answers are kept for a while per address so that a PAC script
// does not run at every scan. Safe to use from several threads.
class ProxySelector {
  public:
    // Without a resolver, uploads go direct unless the environment names a proxy.
    ProxySelector(std::shared_ptr<const ProxyResolver> resolver,
                  std::chrono::steady_clock::duration keep_answers);

    // Proxy URLs to try in order, an empty string for direct; never empty.
    std::vector<std::string> routes_for(const UploadAddress& address);
    // route reached address: it is tried first while the answer is kept.
    void reached(const UploadAddress& address, const std::string& route);

  private:
    struct Answer {
        std::vector<std::string> routes;
        std::chrono::steady_clock::time_point expires;
    };

    std::shared_ptr<const ProxyResolver> resolver_;
    std::chrono::steady_clock::duration keep_answers_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
};

}  // namespace quillmere
