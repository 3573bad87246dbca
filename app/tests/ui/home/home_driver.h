// The singleton of the home window's Qt Quick tests (module Velmora.Testing.Home),
// through which a test signs in and out, counts what reached the service, makes
// the service fail, sees the pages handed to the browser and chooses what the host
// can do.
#pragma once

#include "platform/method_channel.h"
#include "platform/url_opener.h"
#include "program_singleton.h"
#include "services/native_vpn_controller.h"
#include "services/platform_capabilities.h"
#include "standin_server.h"
#include "ui/app_context.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora::testing {

class HomeDriver : public QObject, public ProgramSingleton<HomeDriver> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    HomeDriver(StandinServer& standin, velmora::AppContext& context,
               std::shared_ptr<velmora::MemoryUrlOpener> browser)
        : standin_(standin)
        , context_(context)
        , browser_(std::move(browser)) {}

    // Starts signing in to the demo account; the session holder reports when it is done.
    Q_INVOKABLE void signIn() {
        context_.auth()->login(QStringLiteral("demo@velmora.test"),
                               QStringLiteral("demo-pass-2025"));
    }

    // How many requests reached `path` under the API.
    Q_INVOKABLE int requestsTo(const QString& path) {
        int count = 0;
        const nlohmann::ordered_json state = standin_.state();
        for (const auto& request : state["requests"]) {
            count += request["path"] == "/api/app" + path.toStdString() ? 1 : 0;
        }
        return count;
    }

    // The next request to `path` under the API answers with a server error.
    Q_INVOKABLE void failNext(const QString& path) {
        standin_.addFault({{"path", "/api/app" + path.toStdString()}, {"status", 500}});
    }

    // Every address handed to the browser so far, in order.
    Q_INVOKABLE QStringList openedInBrowser() const {
        QStringList addresses;
        for (const QUrl& url : browser_->opened()) {
            addresses.append(url.toString());
        }
        return addresses;
    }

    // Back to a signed-out holder, the stored defaults with WebRTC protection on, a
    // fresh service and a host that applies WebRTC protection.
    Q_INVOKABLE void reset() {
        context_.auth()->logout();
        context_.app()->setRotation(QStringLiteral("sticky"));
        context_.app()->setProtocol(QStringLiteral("socks5"));
        context_.app()->setStickyLifetime(QStringLiteral("1d"));
        context_.app()->setWebRtcProtection(true);
        standin_.reset();
        hostAppliesWebRtc(true);
    }

    // The host's capabilities from now on: the macOS host, or the GNOME one that
    // cannot apply WebRTC protection. Screens already open follow the new answer.
    Q_INVOKABLE void hostAppliesWebRtc(bool applies) {
        const velmora::Json answer = {{"backend", applies ? "macos" : "gnome"},
                                      {"webRtcProtection", applies},
                                      {"administratorApproval", applies}};
        velmora::MethodChannel::setMethodCallHandler(
            velmora::kVpnChannel,
            [answer](QString method, velmora::Json) -> QCoro::Task<velmora::Json> {
                if (method != QLatin1String("getPlatformCapabilities")) {
                    throw velmora::MissingPluginException(velmora::kVpnChannel, method);
                }
                co_return velmora::Json(answer); // a copy: co_return moves
            });
        velmora::PlatformCapabilities::forget();
        velmora::PlatformCapabilities::load();
    }

private:
    StandinServer& standin_;
    velmora::AppContext& context_;
    std::shared_ptr<velmora::MemoryUrlOpener> browser_;
};

} // namespace velmora::testing
