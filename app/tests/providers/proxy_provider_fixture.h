#pragma once

// Shared by the tests of the proxy profile holder: a scripted native host that answers
// the profile flow's calls, in-memory preferences and credentials, and a holder built
// on them with shortened waits.
#include "platform/credential_store.h"
#include "platform/method_channel.h"
#include "platform/preferences_store.h"
#include "providers/proxy_provider.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "services/network_waits.h"
#include "task_runner.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::testing {

// The host's side of the profile flow. Unless told otherwise it holds no connection,
// has no permission outstanding, applies and confirms every proxy, and answers
// "inspectProxy" the way the real host does: it fetches the IP-echo endpoint through
// the proxy of the last "connectProxy" and answers what the echo said.
class ProfileHost {
public:
    ProfileHost(const ProfileHost&) = delete;
    ProfileHost& operator=(const ProfileHost&) = delete;
    ProfileHost() {
        scripted_.respondLater = [this](QString method, Json argument) {
            return answer(std::move(method), std::move(argument));
        };
    }

    // Names of the methods called so far, in order.
    QStringList methods() const {
        QStringList names;
        for (const auto& call : scripted_.calls) {
            names.append(call.first);
        }
        return names;
    }
    // The argument of the last "connectProxy".
    std::optional<Json> connectForm() const {
        for (auto call = scripted_.calls.rbegin(); call != scripted_.calls.rend(); ++call) {
            if (call->first == u"connectProxy") {
                return call->second;
            }
        }
        return std::nullopt;
    }
    void forgetCalls() { scripted_.calls.clear(); }

    // Where "inspectProxy" asks; the stand-in's /ip-echo.
    QString echoUrl;

    // How the host answers; `script = {}` puts every answer back to its default.
    struct Script {
        // Answers of "checkVpnPermission", one a call; false once they run out.
        std::deque<bool> permission{};
        // "getConnectionStatus": a connection is in force that the holder does not own.
        bool connectedElsewhere = false;
        // "connectProxy": its answer, or the error it fails with.
        bool connectAnswer = true;
        std::optional<PlatformException> connectFailure{};
        bool confirmAnswer = true;
        // "getConnectionState".
        Json snapshot = Json::object();
        // Answered for "inspectProxy" instead of fetching through the proxy.
        std::optional<Json> inspection{};
    };
    Script script;

private:
    QCoro::Task<Json> answer(QString method, Json argument) {
        if (method == u"checkVpnPermission") {
            const bool outstanding = !script.permission.empty() && script.permission.front();
            if (!script.permission.empty()) {
                script.permission.pop_front();
            }
            co_return outstanding;
        }
        if (method == u"getConnectionStatus") {
            co_return script.connectedElsewhere;
        }
        // Copies: QCoro moves out of what a co_return names, which would empty the script.
        if (method == u"getConnectionState") {
            co_return Json(script.snapshot);
        }
        if (method == u"connectProxy") {
            applied_ = argument;
            if (script.connectFailure) {
                throw *script.connectFailure;
            }
            co_return script.connectAnswer;
        }
        if (method == u"inspectProxy") {
            if (script.inspection) {
                co_return Json(*script.inspection);
            }
            co_return co_await echoThroughApplied();
        }
        if (method == u"confirmProxyConnection") {
            co_return script.confirmAnswer;
        }
        if (method == u"disconnectProxy") {
            applied_.reset();
            co_return true;
        }
        throw MissingPluginException(kVpnChannel, method);
    }

    QCoro::Task<Json> echoThroughApplied() {
        if (!applied_) {
            throw PlatformException(QStringLiteral("NOT_CONNECTED"),
                                    QStringLiteral("No proxy is connected."));
        }
        const Json form = *applied_;
        const QString protocol = QString::fromStdString(form.at("protocol").get<std::string>());
        QNetworkProxy proxy(protocol.toLower().contains(u"socks") ? QNetworkProxy::Socks5Proxy
                                                                  : QNetworkProxy::HttpProxy,
                            QString::fromStdString(form.at("host").get<std::string>()),
                            static_cast<quint16>(form.at("port").get<int>()),
                            QString::fromStdString(form.at("username").get<std::string>()),
                            QString::fromStdString(form.at("password").get<std::string>()));
        std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
        client->setProxy(proxy);
        QNetworkRequest request{QUrl(echoUrl + QStringLiteral("?format=json"))};
        std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(request));
        co_await reply.get();
        if (reply->error() != QNetworkReply::NoError) {
            throw PlatformException(QStringLiteral("INSPECT_FAILED"),
                                    QStringLiteral("The exit address could not be checked."));
        }
        co_return parseJson(reply->readAll().toStdString());
    }

    ScriptedHost scripted_;
    std::optional<Json> applied_;
};

// Waits short enough for tests: no test sleeps for the real lengths.
inline Timing shortTiming() {
    Timing timing;
    timing.connectPauseSocks = std::chrono::milliseconds(20);
    timing.connectPauseOther = std::chrono::milliseconds(10);
    timing.permissionRounds = 4;
    timing.permissionRoundInterval = std::chrono::milliseconds(5);
    return timing;
}

inline ProxyProfile manualProfile(const QString& id, int port, const QString& protocol = "http") {
    ProxyProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("Profile ") + id;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.protocol = protocol;
    return profile;
}

inline ProxyProfile withLogin(ProxyProfile profile, const QString& username,
                              const QString& password) {
    profile.requiresAuth = true;
    profile.username = username;
    profile.password = password;
    return profile;
}

class ProxyProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        preferences = makeMemoryPreferencesStore();
        PreferencesStore::setInstance(preferences);
        credentials = std::make_shared<MemoryCredentialStore>();
    }
    void TearDown() override {
        provider.reset();
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
    }

    // A holder as the app makes it, once its load is over; the host's calls of the
    // load are forgotten.
    void start(Timing timing = shortTiming()) {
        provider = std::make_unique<AppProxyProvider>(credentials, timing);
        QObject::connect(provider.get(), &AppProxyProvider::changed, [this] { ++notifications; });
        const auto loaded = run(provider->waitUntilLoaded());
        ASSERT_TRUE(loaded.succeeded()) << loaded.otherError.value_or("");
        host.forgetCalls();
        notifications = 0;
    }

    // Puts records into saved_proxies as an earlier run would have left them.
    void storeRecords(const std::vector<Json>& records) {
        QStringList texts;
        for (const Json& record : records) {
            texts.append(QString::fromStdString(record.dump()));
        }
        preferences->setStringList(AppProxyProvider::kSavedProxiesKey, texts);
    }
    // saved_proxies as it stands, each text decoded.
    std::vector<Json> storedRecords() const {
        std::vector<Json> records;
        const auto texts = preferences->getStringList(AppProxyProvider::kSavedProxiesKey);
        for (const QString& text : texts.value_or(QStringList())) {
            records.push_back(parseJson(text.toStdString()));
        }
        return records;
    }
    QStringList ids() const {
        QStringList list;
        for (const ProxyProfile& profile : provider->profiles()) {
            list.append(profile.id);
        }
        return list;
    }
    std::optional<QString> storedActiveId() const {
        return preferences->getString(AppProxyProvider::kActiveProxyKey);
    }
    std::optional<QString> storedPassword(const QString& id) const {
        return credentials->peek(AppProxyProvider::kPasswordKeyPrefix + id);
    }

    bool connect(const QString& id, QStringList excluded = {}, bool splitTunneling = false) {
        const auto outcome = run(provider->connectProxy(id, excluded, splitTunneling));
        EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        return outcome.value.value_or(false);
    }
    void finish(QCoro::Task<> task) {
        const auto outcome = run(std::move(task));
        EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
    }

    ProfileHost host;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<AppProxyProvider> provider;
    int notifications = 0;
};

} // namespace velmora::testing
