#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

namespace host {
struct ForwarderProcess;
class ConnectionRecordFile;
class ProxyBackend;
class SerialQueue;
struct ConnectionRecord;
} // namespace host

class StepClock;

// The host side of the channel com.velmora.app/vpn: applies a proxy by starting the
// local forwarder velmora-tunnel and pointing the system's proxy settings at it through
// a backend, keeps the connection record, and reports and inspects the connection.
// It must outlive every call it is answering.
class NativeHost : public QObject {
    Q_OBJECT

public:
    struct Parts {
        std::unique_ptr<host::ProxyBackend> backend; // null: no backend here
        QString recordPath;
        QUrl echoUrl; // the IP-echo endpoint with its JSON query
        // How long a forwarder that has died may leave its settings unrestored before
        // the host tries again, when the first attempt failed.
        std::chrono::milliseconds restoreRetry = std::chrono::seconds(30);
    };

    // Reads the connection record and registers the channel's handler.
    NativeHost(Parts parts, QObject* parent = nullptr);
    ~NativeHost() override;

    // Answers one call of the channel; throws PlatformException for an error answer
    // and MissingPluginException for a method it does not know.
    QCoro::Task<Json> handle(QString method, Json argument);

private:
    QCoro::Task<Json> connectProxy(Json argument);
    QCoro::Task<Json> confirmProxyConnection();
    QCoro::Task<Json> disconnectProxy();
    QCoro::Task<Json> connectionState();
    QCoro::Task<Json> connectionStatus();
    QCoro::Task<Json> inspectProxy();
    QCoro::Task<Json> setWebRtcProtection(Json argument);

    // The answer of "getPlatformCapabilities".
    Json platformCapabilities() const;

    // Whether the recorded connection is in force; what is left of one that is not is
    // put back.
    QCoro::Task<bool> settle();
    // Whether the record's forwarder lives and the system settings send programs to it.
    QCoro::Task<bool> inForce();
    // Once per host: the forwarders a host that died mid-connect never recorded.
    QCoro::Task<> settleInterruptedConnect();
    // Puts the replaced settings back, ends the forwarder and forgets the connection.
    QCoro::Task<> release();
    QCoro::Task<> applyConnection(QString tunnel, Json argument, StepClock& steps);
    QCoro::Task<> undoFailedConnect(host::ForwarderProcess forwarder);
    // Whether this host's backend wrote the record, and so can put it back.
    bool ownsRecord() const;
    void saveRecord();
    void saveRecordQuietly();

    std::unique_ptr<host::ProxyBackend> backend_;
    std::unique_ptr<host::ConnectionRecordFile> recordFile_;
    std::unique_ptr<host::ConnectionRecord> record_;
    std::unique_ptr<host::SerialQueue> queue_;
    QUrl echoUrl_;
    std::chrono::milliseconds restoreRetry_;
    std::optional<std::chrono::steady_clock::time_point> lastRestoreAttempt_;
    bool startSettled_ = false;
};

// Creates the host for this system (parented to `owner`): the backend by platform or
// VELMORA_PROXY_BACKEND / VELMORA_HELPER_SOCKET, the connection record in the app data
// directory, the handler on com.velmora.app/vpn. Throws std::runtime_error with a
// short text when it cannot register.
NativeHost* registerNativeHost(QObject* owner);

} // namespace velmora
