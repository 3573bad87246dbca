#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include <sys/types.h>

namespace velmora::host {

// What one exchange on a Unix socket gave.
struct UnixExchange {
    bool connected = false;
    // The path holds a socket nobody listens on any more: a file left by a process
    // that has gone. (A listener that is only busy or slow does not count.)
    bool refused = false;
    // Everything the server sent until it closed the connection; nullopt when it did
    // not close within the time limit, or sent more than any answer of ours holds.
    std::optional<QByteArray> reply;
    // The process listening on the other end, as the system recorded it when that
    // process called listen(); nullopt where the system does not tell it.
    std::optional<uid_t> peerUid;
    std::optional<qint64> peerPid;
};

// Whether this system tells the pid of a socket's listener (UnixExchange::peerPid).
#if defined(__linux__) || defined(__APPLE__)
inline constexpr bool kPeerPidKnown = true;
#else
inline constexpr bool kPeerPidKnown = false;
#endif

// Connects to the Unix socket at `path`, sends `request` (when there is one), ends the
// sending side and reads until the server closes; all of it, the connect included,
// within `limit`. A server that answers and closes before reading what was sent (the
// helper refusing a user does) is still heard: the reply stays readable whatever
// became of the request.
QCoro::Task<UnixExchange> exchangeOnUnixSocket(QString path, QByteArray request,
                                               std::chrono::milliseconds limit);

} // namespace velmora::host
