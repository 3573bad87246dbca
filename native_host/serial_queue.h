#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <deque>

namespace velmora::host {

// Lets one asynchronous operation run at a time: the others wait at `acquire` for
// their turn, which they get in the order they came. The channel's calls interleave at
// every wait, and two of them changing the system's settings at once would each
// capture the other's half-done work.
class SerialQueue : public QObject {
    Q_OBJECT

public:
    // co_await acquire(): at once when nobody holds the turn, else when it is handed on.
    auto acquire() { return Waiting{*this}; }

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

private:
    struct Waiting {
        SerialQueue& queue;
        bool await_ready() const {
            if (queue.busy_) {
                return false;
            }
            queue.busy_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) const {
            queue.waiters_.push_back(waiter);
        }
        void await_resume() const {}
    };

    // The turn passes straight to the longest waiter, so that nobody slips in between,
    // and each waiter is resumed exactly once. It resumes on a later turn of the event
    // loop, not inside the destructor of the turn that ends, which may run while an
    // exception unwinds; a queue that goes first takes the wake-up with it.
    void release() {
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        const std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        QTimer::singleShot(0, this, [next] { next.resume(); });
    }

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace velmora::host
