#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace velmora::host {

// The system side of a connection: points the system's proxy settings at the local
// forwarder and puts back what it replaced. Failures throw HostError.
class ProxyBackend {
public:
    virtual ~ProxyBackend() = default;

    // "macos" or "gnome"; kept in the connection record, so that a record is only ever
    // restored by the backend that wrote it.
    virtual QString name() const = 0;

    // Whether proxies can be applied here at all (the tools and settings exist).
    virtual QCoro::Task<bool> available() = 0;

    // The settings that pointing the system at the forwarder would replace, in a form
    // the backend reads back in `apply`, `pointsAt` and `restore`.
    virtual QCoro::Task<Json> capture() = 0;
    // Points every setting of `captured` at the forwarder on 127.0.0.1:`port`.
    virtual QCoro::Task<> apply(Json captured, int port) = 0;
    // Whether every setting of `captured` still sends programs to the forwarder (how they
    // log in to it aside).
    virtual QCoro::Task<bool> pointsAt(Json captured, int port) = 0;
    // Puts back the captured values, but only where the setting is still the one
    // `apply` wrote: a setting somebody changed since stays as it is.
    virtual QCoro::Task<> restore(Json captured, int port) = 0;

    // Switches Chrome's WebRTC protection; false when this backend cannot.
    virtual QCoro::Task<bool> setWebRtcProtection(bool enabled) = 0;

    // What the app may offer here, answered without touching the settings: whether
    // `setWebRtcProtection` can switch anything at all, and whether connecting needs an
    // administrator's approval once (for the privileged helper that changes the settings).
    virtual bool canProtectWebRtc() const = 0;
    virtual bool needsAdministratorApproval() const = 0;
};

// The backend by VELMORA_PROXY_BACKEND ("macos", "gnome"), else by platform; null when
// there is none for this system.
std::unique_ptr<ProxyBackend> makeProxyBackendFromEnvironment();

} // namespace velmora::host
