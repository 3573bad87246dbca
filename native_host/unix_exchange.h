#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace velmora::host {

// What one exchange on a Unix socket gave.
struct UnixExchange {
    bool connected = false;
    // Everything the server sent until it closed the connection; nullopt when it did
    // not close within the time limit.
    std::optional<QByteArray> reply;
};

// Connects to the Unix socket at `path`, sends `request` (when there is one), ends the
// sending side and reads until the server closes. A server that answers and closes
// before reading what was sent (the helper refusing a user does) is still heard: the
// reply stays readable whatever became of the request.
QCoro::Task<UnixExchange> exchangeOnUnixSocket(QString path, QByteArray request,
                                               std::chrono::milliseconds limit);

} // namespace velmora::host
