#pragma once

#include <string>
#include <vector>

#include "engine/proxy_resolver.h"

namespace quillmere {

// The desktop's proxy settings through Qt Network: WinHTTP's settings, PAC and WPAD on
// Windows; libproxy on Linux (GNOME's and KDE's settings, a PAC file where a PAC runner is
// installed). Needs a QCoreApplication; callable from any thread.
class SystemProxyResolver final : public ProxyResolver {
  public:
    std::vector<std::string> proxies_for(const std::string& address) const override;
};

}  // namespace quillmere
