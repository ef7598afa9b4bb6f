#pragma once

#include <string>
#include <vector>

namespace quillmere {

// The desktop's own answer to "how is this address reached": its proxy settings, a PAC script
// or WPAD. The shell and the tool give one to the upload client; the engine knows no desktop.
class ProxyResolver {
  public:
    virtual ~ProxyResolver() = default;

    // The ways to try for address, in order: each a proxy URL as curl takes it
    // ("http://host:port", "socks5h://host:port", with "user:password@" where the settings
    // have them), or an empty string for a direct connection. An empty list means direct.
    // Called from the threads that upload.
    virtual std::vector<std::string> proxies_for(const std::string& address) const = 0;
};

}  // namespace quillmere
