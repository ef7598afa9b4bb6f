#include "shell/system_proxy_resolver.h"

#include <optional>

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace quillmere {

namespace {

// A proxy as curl takes it; none for a kind curl cannot use.
std::optional<std::string> route_of(const QNetworkProxy& proxy) {
    QUrl url;
    switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            return std::string();
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            url.setScheme(QStringLiteral("http"));
            break;
        case QNetworkProxy::Socks5Proxy:
            // Names are resolved by the proxy, as the desktop's own programs do.
            url.setScheme(QStringLiteral("socks5h"));
            break;
        default:
            return std::nullopt;
    }
    url.setHost(proxy.hostName());
    url.setPort(proxy.port());
    url.setUserName(proxy.user());
    url.setPassword(proxy.password());
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

std::vector<std::string> SystemProxyResolver::proxies_for(const std::string& address) const {
    const QNetworkProxyQuery query(QUrl(QString::fromStdString(address)));
    std::vector<std::string> routes;
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(query)) {
        if (std::optional<std::string> route = route_of(proxy)) routes.push_back(*route);
    }
    return routes;
}

}  // namespace quillmere
