#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace velmora::host {

// A running velmora-tunnel, as it announced itself.
struct ForwarderProcess {
    qint64 pid = 0;
    int port = 0;
    QString controlPath;

    Json toJson() const;
    static std::optional<ForwarderProcess> fromJson(const Json& value);
    bool operator==(const ForwarderProcess&) const = default;
};

// The upstream proxy a forwarder relays to. The credentials only ever travel on the
// forwarder's standard input.
struct Upstream {
    QString protocol;
    QString host;
    int port = 0;
    QString username;
    QString password;
};

// Starting, watching and stopping the per-user forwarder.
class Forwarder {
public:
    // VELMORA_TUNNEL_PATH, else velmora-tunnel next to the running program, else the one
    // in the build tree; nullopt when none of them is there.
    static std::optional<QString> executablePath();

    // Starts a detached forwarder for `upstream` and waits for its announcement.
    // Throws HostError.
    static QCoro::Task<ForwarderProcess> start(QString executable, Upstream upstream);

    // Whether the forwarder answers on its control socket as the same process.
    static QCoro::Task<bool> isAlive(ForwarderProcess forwarder);

    // Ends the forwarder when it is still the one that was started, and waits until it
    // has gone.
    static QCoro::Task<> stop(ForwarderProcess forwarder);
};

} // namespace velmora::host
