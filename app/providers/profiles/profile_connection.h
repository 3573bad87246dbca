#pragma once

#include "config/timing.h"
#include "connection/connection_gate.h"
#include "models/proxy_profile.h"
#include "services/proxy_diagnostics.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora {

class ProfileStore;
struct NativeVpnSnapshot;

// The connection of a manual profile or a static lease: connect (the permission
// question, the check of the proxy, the host's start, the exit inspection and the
// host's confirmation), disconnect, and keeping in step with the native host, which
// it remembers across runs. It takes turns with the residential flow at the
// connection gate. It does not own the profiles: it finds them in the store, and its
// operations wait for the store's load like the store's own.
class ProfileConnection : public QObject {
    Q_OBJECT

public:
    static inline const QString kActiveProxyKey = QStringLiteral("active_proxy_id");

    ProfileConnection(const ProfileStore& store, Timing timing, QObject* parent = nullptr);

    const std::optional<QString>& activeProfileId() const { return activeProfileId_; }
    const std::optional<QString>& connectingProfileId() const { return connectingProfileId_; }
    bool isConnecting() const { return isConnecting_; }
    bool isPaused() const { return isPaused_; }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const { return diagnostics_; }

    // The profile whose connection was in force when the app last knew.
    static std::optional<QString> rememberedProfileId();
    // Takes the host's state at start-up, `rememberedId` standing for the profile when
    // the host does not say which flow started its connection. Does not notify.
    void restore(const NativeVpnSnapshot& snapshot, const std::optional<QString>& rememberedId);

    // Checks the profile's proxy, hands it to the host, inspects the exit and has the
    // host confirm; true when the profile is connected at the end.
    QCoro::Task<bool> connectProxy(QString id, QStringList excludedPackages, bool splitTunneling);
    QCoro::Task<> disconnectProxy();
    // Lets go of a profile that is about to go: a connect of it stops and removes what it
    // started, and its connection in force is ended.
    QCoro::Task<> release(QString id);
    // Aligns `activeProfileId` and `isPaused` with the host; skipped while connecting.
    QCoro::Task<> syncNativeState();
    // The same with a snapshot already taken (the coordinator takes one for both flows).
    void syncWith(const NativeVpnSnapshot& snapshot);
    // Connects and disconnects of both flows take turns at this gate; a connection made
    // alone has one of its own.
    void setConnectionGate(std::shared_ptr<ConnectionGate> gate) { gate_ = std::move(gate); }
    // A permission wait in progress stops at its next step.
    void dispose() { isDisposed_ = true; }

Q_SIGNALS:
    void changed();
    // Why a connect failed, for the user; none clears the text shown.
    void errorReported(std::optional<QString> text);

private:
    // The connect from the check of the proxy on (the permission and ownership
    // questions are answered), and its step that adopts a started connection.
    QCoro::Task<bool> runConnect(ProxyProfile profile, QStringList excludedPackages,
                                 bool splitTunneling, ConnectionGate::Turn& turn);
    QCoro::Task<bool> connectOncePermitted(ProxyProfile profile, QStringList excludedPackages,
                                           bool splitTunneling, ConnectionGate::Turn& turn);
    QCoro::Task<> adoptStartedConnection(QString id, QString directIp, quint64 generation,
                                         const ConnectionGate::Turn& turn);
    void beginConnect(const QString& id);
    bool finishConnect(const QString& id, std::optional<QString> error);
    bool refuseConnect(const QString& message);
    bool isCurrent(quint64 generation) const { return generation == stateGeneration_; }

    // Takes the host's view of the profile connection; true when anything changed.
    bool adoptHostState(const NativeVpnSnapshot& snapshot,
                        const std::optional<QString>& knownProfileId);
    void rememberActiveProfile();

    const ProfileStore& store_;
    Timing timing_;
    std::optional<QString> activeProfileId_;
    std::optional<QString> connectingProfileId_;
    bool isConnecting_ = false;
    bool isPaused_ = false;
    bool isDisposed_ = false;
    std::shared_ptr<ConnectionGate> gate_ = std::make_shared<ConnectionGate>();
    std::optional<ProxyDiagnosticsResult> diagnostics_;
    // Bumped by every connect and disconnect: a step that resumes after another one
    // began leaves the connection state to the newer one.
    quint64 stateGeneration_ = 0;
};

} // namespace velmora
