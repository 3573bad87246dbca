#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace velmora {

// Which holder an operation belongs to.
enum class ConnectionFlow { residential, profile };

// One connect or disconnect in progress. Whoever wants it to stop (a sign-out, a
// revocation, a disconnect, the deletion of the profile it connects) cancels it; the
// operation notices at its next wait and rolls back what it started.
class ConnectionTicket {
public:
    enum class Kind { connect, disconnect };

    ConnectionTicket(ConnectionFlow flow, Kind kind, std::optional<QString> profileId)
        : flow_(flow)
        , kind_(kind)
        , profileId_(std::move(profileId)) {}

    ConnectionFlow flow() const { return flow_; }
    Kind kind() const { return kind_; }
    const std::optional<QString>& profileId() const { return profileId_; }
    bool isCancelled() const { return cancelled_; }
    void cancel() { cancelled_ = true; }

private:
    ConnectionFlow flow_;
    Kind kind_;
    std::optional<QString> profileId_;
    bool cancelled_ = false;
};

// Thrown at a wait of an operation whose ticket was cancelled; the operation's own
// failure path then undoes what it started.
struct ConnectionCancelled {};

// At most one connect or disconnect at a time, across both flows. The two holders and
// the coordinator share one gate: without it, a residential connect and a profile
// connect each ask the host whether a connection is in force, both hear "no", and both
// go on to apply a proxy; and a sign-out between two waits of a connect would find
// nothing connected yet and leave the connect to finish for an account that is gone.
class ConnectionGate : public QObject {
    Q_OBJECT

public:
    // Holds the gate until destroyed (or released).
    class Turn {
    public:
        Turn() = default;
        Turn(ConnectionGate* gate, std::shared_ptr<ConnectionTicket> ticket);
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        const ConnectionTicket& ticket() const { return *ticket_; }
        bool isCancelled() const { return ticket_ && ticket_->isCancelled(); }
        // Throws ConnectionCancelled when the operation was asked to stop.
        void checkpoint() const;
        void release();

    private:
        QPointer<ConnectionGate> gate_;
        std::shared_ptr<ConnectionTicket> ticket_;
    };

    explicit ConnectionGate(QObject* parent = nullptr);

    // A turn for the operation, or nullopt when another one holds the gate.
    std::optional<Turn> tryBegin(ConnectionFlow flow, ConnectionTicket::Kind kind,
                                 std::optional<QString> profileId = std::nullopt);
    // Waits until the gate is free, then takes it.
    QCoro::Task<Turn> begin(ConnectionFlow flow, ConnectionTicket::Kind kind,
                            std::optional<QString> profileId = std::nullopt);
    // The operation in progress, if any.
    const ConnectionTicket* current() const { return current_.get(); }
    bool isBusy() const { return current_ != nullptr; }
    // Asks the operation in progress to stop at its next wait.
    void cancelCurrent();
    // Completes once no operation holds the gate.
    QCoro::Task<> whenFree();

Q_SIGNALS:
    // The gate was taken or given back.
    void changed();

private:
    void release(const ConnectionTicket* ticket);

    std::shared_ptr<ConnectionTicket> current_;
};

} // namespace velmora
