#include "connection/connection_gate.h"

#include <QCoroSignal>

namespace velmora {

ConnectionGate::Turn::Turn(ConnectionGate* gate, std::shared_ptr<ConnectionTicket> ticket)
    : gate_(gate)
    , ticket_(std::move(ticket)) {}

ConnectionGate::Turn::Turn(Turn&& other) noexcept
    : gate_(std::move(other.gate_))
    , ticket_(std::move(other.ticket_)) {
    other.gate_.clear();
}

ConnectionGate::Turn& ConnectionGate::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
        ticket_ = std::move(other.ticket_);
        other.gate_.clear();
    }
    return *this;
}

ConnectionGate::Turn::~Turn() {
    release();
}

void ConnectionGate::Turn::checkpoint() const {
    if (isCancelled()) {
        throw ConnectionCancelled{};
    }
}

void ConnectionGate::Turn::release() {
    if (gate_ && ticket_) {
        gate_->release(ticket_.get());
    }
    gate_.clear();
    ticket_.reset();
}

ConnectionGate::ConnectionGate(QObject* parent)
    : QObject(parent) {}

std::optional<ConnectionGate::Turn> ConnectionGate::tryBegin(ConnectionFlow flow,
                                                             ConnectionTicket::Kind kind,
                                                             std::optional<QString> profileId) {
    if (current_) {
        return std::nullopt;
    }
    current_ = std::make_shared<ConnectionTicket>(flow, kind, std::move(profileId));
    Q_EMIT changed();
    return Turn(this, current_);
}

QCoro::Task<ConnectionGate::Turn> ConnectionGate::begin(ConnectionFlow flow,
                                                        ConnectionTicket::Kind kind,
                                                        std::optional<QString> profileId) {
    QPointer<ConnectionGate> self = this;
    for (;;) {
        co_await whenFree();
        if (!self) {
            co_return Turn();
        }
        // Another waiter may have taken it between the release and this resumption.
        if (std::optional<Turn> turn = tryBegin(flow, kind, profileId)) {
            co_return std::move(*turn);
        }
    }
}

void ConnectionGate::cancelCurrent() {
    if (current_) {
        current_->cancel();
    }
}

QCoro::Task<> ConnectionGate::whenFree() {
    QPointer<ConnectionGate> self = this;
    while (self && current_) {
        co_await qCoro(this, &ConnectionGate::changed);
    }
}

void ConnectionGate::release(const ConnectionTicket* ticket) {
    if (current_.get() == ticket) {
        current_.reset();
        Q_EMIT changed();
    }
}

} // namespace velmora
