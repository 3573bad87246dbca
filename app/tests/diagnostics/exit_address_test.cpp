// The loopback exit addresses the proxy fixtures give: a request through tinyproxy or
// microsocks reaches the stand-in's echo endpoint from the proxy's own address, which
// the echo maps to a country. Later tests of exit inspection rely on this.
#include "core/json_support.h"
#include "proxy_servers.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::MicrosocksServer;
using testing::ProxyCredentials;
using testing::run;
using testing::StandinServer;
using testing::TinyproxyServer;

// Shared by both guarded proxies: tinyproxy's Basic authentication and microsocks' password.
const ProxyCredentials kLogin{"exit-user", "exit-pass-2025"};

// deleteLater defers destruction to the event loop instead of destroying the object inside the
// current call.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The echo's answer, fetched through `proxy`.
QCoro::Task<Json> echoThrough(QNetworkProxy proxy, QString url) {
    // A fresh client per fetch, so no connection or proxy setting carries over between cases.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    client->setProxy(proxy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(QNetworkRequest(QUrl(url))));
    // The body is read only after the reply has finished; a failed fetch yields a body that is not
    // the expected JSON, and the value checks then fail.
    co_await reply.get();
    co_return parseJson(reply->readAll().toStdString());
}

// The port is narrowed to quint16 as given. Credentials are set only when a login is passed, so
// unguarded cases send none.
QNetworkProxy proxyAt(QNetworkProxy::ProxyType type, int port,
                      const std::optional<ProxyCredentials>& login) {
    QNetworkProxy proxy(type, QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (login) {
        proxy.setUser(QString::fromStdString(login->username));
        proxy.setPassword(QString::fromStdString(login->password));
    }
    return proxy;
}

TEST(ExitAddress, TheEchoSeesEachProxysOwnLoopbackAddress) {
    StandinServer standin;
    // The same format=json query that the first direct endpoint receives.
    const QString echo = QString::fromStdString(standin.ipEchoUrl() + "?format=json");
    TinyproxyServer http(TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = {}});
    TinyproxyServer guardedHttp(
        TinyproxyServer::Options{.exitAddress = "127.0.0.4", .basicAuth = kLogin});
    MicrosocksServer socks(
        MicrosocksServer::Options{.exitAddress = "127.0.0.3", .credentials = {}});
    MicrosocksServer guardedSocks(
        MicrosocksServer::Options{.exitAddress = "127.0.0.2", .credentials = kLogin});
    struct Case {
        std::string name;
        QNetworkProxy proxy;
        std::string ip;
        std::string countryCode;
    };
    const std::vector<Case> cases{
        {"no proxy", QNetworkProxy(QNetworkProxy::NoProxy), "127.0.0.1", "DE"},
        {"tinyproxy", proxyAt(QNetworkProxy::HttpProxy, http.port(), std::nullopt), "127.0.0.2",
         "US"},
        {"tinyproxy with Basic authentication",
         proxyAt(QNetworkProxy::HttpProxy, guardedHttp.port(), kLogin), "127.0.0.4", "JP"},
        {"microsocks", proxyAt(QNetworkProxy::Socks5Proxy, socks.port(), std::nullopt), "127.0.0.3",
         "GB"},
        {"microsocks with a password",
         proxyAt(QNetworkProxy::Socks5Proxy, guardedSocks.port(), kLogin), "127.0.0.2", "US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = run(echoThrough(c.proxy, echo));
        ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        // value with a default yields an empty string when "ip" is missing, so a missing member
        // fails the compare, and dump shows the whole body.
        EXPECT_EQ(outcome.value->value("ip", ""), c.ip) << outcome.value->dump();
        EXPECT_EQ(outcome.value->value("countryCode", ""), c.countryCode);
    }
}

} // namespace
} // namespace velmora
