#include "services/platform_capabilities.h"

#include "platform/method_channel.h"
#include "services/native_vpn_controller.h"

#include <QCoroSignal>
#include <exception>

namespace velmora {

namespace {

const QString kCapabilities = QStringLiteral("getPlatformCapabilities");

} // namespace

Capabilities Capabilities::fromChannel(const Json& answer) {
    const Json* backend = member(answer, "backend");
    return {.backend = backend && backend->is_string()
                           ? fromUtf8(backend->get_ref<const std::string&>())
                           : QString(),
            .webRtcProtection = isTrue(member(answer, "webRtcProtection")),
            .administratorApproval = isTrue(member(answer, "administratorApproval"))};
}

PlatformCapabilities* PlatformCapabilities::notifier() {
    static PlatformCapabilities instance;
    return &instance;
}

QCoro::Task<Capabilities> PlatformCapabilities::load() {
    if (known_) {
        // A copy: QCoro's co_return moves from a plain lvalue, which would empty the kept
        // answer.
        co_return Capabilities(*known_);
    }
    if (asking_) {
        co_await qCoro(notifier(), &PlatformCapabilities::learned);
        // Empty only when forget() came between the answer and this waiter's turn.
        co_return known_.value_or(Capabilities{});
    }
    asking_ = true;
    const quint64 round = round_;
    const Capabilities answer = co_await askHost();
    if (round == round_) {
        known_ = answer;
        asking_ = false;
        Q_EMIT notifier()->learned();
    }
    co_return answer;
}

void PlatformCapabilities::forget() {
    known_.reset();
    asking_ = false;
    ++round_;
    // Whoever waits for the dropped answer gets none rather than waiting for ever.
    Q_EMIT notifier()->learned();
}

QCoro::Task<Capabilities> PlatformCapabilities::askHost() {
    try {
        const Json answer = co_await MethodChannel(kVpnChannel).invokeMethod(kCapabilities);
        co_return Capabilities::fromChannel(answer);
    } catch (const std::exception&) {
        // An older host, or none: it offers none of these.
        co_return Capabilities{};
    }
}

} // namespace velmora
