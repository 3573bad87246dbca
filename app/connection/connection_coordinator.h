#pragma once

#include "connection/connection_gate.h"
#include "services/native_vpn_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace velmora {

class AuthProvider;
class AppProvider;
class AppProxyProvider;

// The one owner of the connection for both flows. The residential and the profile
// holders connect and disconnect through the gate it shares with them, so that one
// operation runs at a time; it takes one snapshot of the host for both holders; it
// ends every connection before a sign-out; and it keeps one control for a connection
// that the host holds and no view shows (signed out, revoked, another account, the
// profile deleted, the lease no longer listed), so that the user can always end it.
class ConnectionCoordinator : public QObject {
    Q_OBJECT
    // The host holds a connection that neither the residential panel nor a profile
    // banner shows.
    Q_PROPERTY(bool hasUnshownConnection READ hasUnshownConnection NOTIFY changed)
    // What kind of connection that is: "Residential proxy", "Static lease" or "Manual proxy".
    Q_PROPERTY(QString unshownKind READ unshownKind NOTIFY changed)
    // Where it exits, as the host recorded it ("Austin, Texas, United States"); may be empty.
    Q_PROPERTY(QString unshownPlace READ unshownPlace NOTIFY changed)
    // A connect or disconnect of either flow is running.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // The unshown connection is being ended.
    Q_PROPERTY(bool isEnding READ isEnding NOTIFY changed)

public:
    // The holders' connects and disconnects take turns at `gate`, which they are given
    // here (a context hands the same gate to holders it made before).
    ConnectionCoordinator(AuthProvider* auth, AppProvider* app, AppProxyProvider* proxy,
                          std::shared_ptr<ConnectionGate> gate = std::make_shared<ConnectionGate>(),
                          QObject* parent = nullptr);
    ~ConnectionCoordinator() override;

    const std::shared_ptr<ConnectionGate>& gate() const { return gate_; }
    bool hasUnshownConnection() const { return unshown_.has_value(); }
    const std::optional<NativeVpnSnapshot>& unshownConnection() const { return unshown_; }
    QString unshownKind() const;
    QString unshownPlace() const;
    bool isBusy() const { return gate_->isBusy(); }
    bool isEnding() const { return isEnding_; }

    // One snapshot of the host, handed to both holders; skipped while an operation runs.
    QCoro::Task<> sync();
    // Stops a connect in progress (it undoes what it started), ends the connections in
    // force while the session can still close them at the service, then signs out.
    QCoro::Task<> signOut();
    // Ends the connection no view shows: its service session is closed when the current
    // session made it, otherwise only here, and the user is told the session expires on
    // its own.
    QCoro::Task<> disconnectUnshown();

    Q_INVOKABLE void requestDisconnectUnshown();

Q_SIGNALS:
    void changed();
    // A sentence for the user about an operation the coordinator finished.
    void notice(const QString& text);

private:
    // Whether a view shows the connection of `snapshot`.
    bool isShown(const NativeVpnSnapshot& snapshot) const;
    void setUnshown(std::optional<NativeVpnSnapshot> snapshot);
    // A new session, or none: a residential connect of the old one goes no further.
    void followSession();

    QPointer<AuthProvider> auth_;
    QPointer<AppProvider> app_;
    QPointer<AppProxyProvider> proxy_;
    std::shared_ptr<ConnectionGate> gate_;
    std::optional<NativeVpnSnapshot> unshown_;
    quint64 sessionSeen_ = 0;
    bool isEnding_ = false;
};

} // namespace velmora
