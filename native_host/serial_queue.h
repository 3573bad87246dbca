#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace velmora::host {

// Lets one asynchronous operation run at a time: the others wait at `acquire` for
// their turn. The channel's calls interleave at every wait, and two of them changing
// the system's settings at once would each capture the other's half-done work.
class SerialQueue : public QObject {
    Q_OBJECT

public:
    QCoro::Task<> acquire() {
        while (busy_) {
            co_await qCoro(this, &SerialQueue::freed);
        }
        busy_ = true;
    }

    // Gives the turn back when it goes out of scope, also when the operation throws.
    class Turn {
    public:
        explicit Turn(SerialQueue& queue)
            : queue_(&queue) {}
        ~Turn() {
            if (queue_) {
                queue_->release();
            }
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        QPointer<SerialQueue> queue_;
    };

Q_SIGNALS:
    void freed();

private:
    // The waiters resume on a later turn of the event loop, not inside the destructor
    // of the turn that ends, which may run while an exception unwinds.
    void release() {
        busy_ = false;
        QMetaObject::invokeMethod(this, &SerialQueue::freed, Qt::QueuedConnection);
    }

    bool busy_ = false;
};

} // namespace velmora::host
