#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace velmora::host {

// The proxy helper's client: one JSON request and one JSON reply per connection on
// the helper's Unix socket. Every failure comes back as a HostError with a short
// sentence; what the helper or the tool said in detail goes to the developer log.
class HelperClient {
public:
    // What a request is for, so that a failure can say what did not happen.
    enum class Purpose { proxySettings, chromePolicy };

    explicit HelperClient(QString socketPath,
                          std::chrono::milliseconds replyLimit = std::chrono::seconds(60));

    // VELMORA_HELPER_SOCKET, else the installed helper's socket.
    static QString socketPathFromEnvironment();

    const QString& socketPath() const { return socketPath_; }

    // Sends `command`; returns when the helper answered ok, throws HostError otherwise.
    QCoro::Task<> run(QString command, Purpose purpose) const;

private:
    QString socketPath_;
    std::chrono::milliseconds replyLimit_;
};

} // namespace velmora::host
