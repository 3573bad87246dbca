#pragma once

#include "platform/method_channel.h"
#include "services/native_vpn_controller.h"

#include <QCoroTask>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::testing {

// The host side of the channel, scripted per test: it records every call and
// answers with `respond`, which may throw what a real host throws.
class ScriptedHost {
public:
    using Responder = std::function<Json(const QString& method, const Json& argument)>;
    // For answers that need a wait of their own, such as a fetch through a proxy.
    using AsyncResponder = std::function<QCoro::Task<Json>(QString method, Json argument)>;

    ScriptedHost() {
        MethodChannel::setMethodCallHandler(
            kVpnChannel, [this](QString method, Json argument) -> QCoro::Task<Json> {
                calls.emplace_back(method, argument);
                if (respondLater) {
                    auto answer = respondLater(method, argument);
                    co_return co_await std::move(answer);
                }
                co_return respond(method, argument);
            });
    }
    ~ScriptedHost() { MethodChannel::setMethodCallHandler(kVpnChannel, {}); }

    void answer(Json reply) {
        respond = [reply](const QString&, const Json&) {
            return reply;
        };
    }
    void fail(QString code, std::optional<QString> message) {
        respond = [code, message](const QString&, const Json&) -> Json {
            throw PlatformException(code, message);
        };
    }
    void ignoreEverything() {
        respond = [](const QString& method, const Json&) -> Json {
            throw MissingPluginException(kVpnChannel, method);
        };
    }

    Responder respond = [](const QString&, const Json&) {
        return Json(nullptr);
    };
    // Answers instead of `respond` when set.
    AsyncResponder respondLater;
    std::vector<std::pair<QString, Json>> calls;

    // The methods called so far, in order.
    std::vector<QString> methods() const {
        std::vector<QString> names;
        for (const auto& call : calls) {
            names.push_back(call.first);
        }
        return names;
    }
};

} // namespace velmora::testing
