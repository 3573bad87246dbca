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
    // When the process started (tunnel::processStartTime), so that a later process
    // given the same pid is never taken for it; 0 when unknown (a record written by an
    // older version): then only its control socket can identify it.
    quint64 startTime = 0;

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

    // The private directory of the control sockets: `velmora` in the user's runtime
    // directory, else `velmora-control` in the app data directory.
    static QString controlDirectory();

    // Makes sure the control directory is private, starts a detached forwarder for
    // `upstream` with its control socket there, and waits for its announcement. The
    // process announced must be the user's own and answer on the control socket it
    // names in that directory; else it is stopped again. Throws HostError.
    static QCoro::Task<ForwarderProcess> start(QString executable, Upstream upstream);

    // Whether the forwarder answers on its control socket as the same process: the
    // system says the user's process with its pid listens there, the status names its
    // pid and port, and (when known) the process started at the recorded time.
    static QCoro::Task<bool> isAlive(ForwarderProcess forwarder);

    // Whether the forwarder that was started still serves: it is alive as above, or its
    // control socket is gone (a logout clears the runtime directory; the forwarder serves
    // on) and the user's process with its pid started at the recorded time still runs.
    // A socket that is there but silent means a forwarder that no longer works.
    static QCoro::Task<bool> runs(ForwarderProcess forwarder);

    // Ends the forwarder when it provably is the one that was started: it answers as
    // above, or its control socket is gone or silent but the user's process with its
    // pid started at the recorded time. SIGTERM, SIGKILL when it has not gone within
    // three seconds; returns once it has gone. Anything else is left alone.
    static QCoro::Task<> stop(ForwarderProcess forwarder);

    // Ends every forwarder answering in the control directory but `keep`: the ones a
    // host started and never recorded, because the app died in between. Removes the
    // socket files nobody listens on; ignores anything that does not answer as the
    // user's own forwarder. Bounded in time however many names there are.
    static QCoro::Task<> stopStrays(std::optional<ForwarderProcess> keep);
};

} // namespace velmora::host
