#pragma once

// Waits that end with the object they work for. A coroutine that awaits a QFuture or a
// timer the plain way is resumed by an event posted to a helper object nobody owns;
// when the object it works for is destroyed and the event loop never runs again (the
// app quits, a test ends), it stays suspended, and its frame and everything it holds
// are lost. These waits hang their helper object on the owner instead: they end when
// what they wait for is done, or at once, inside the owner's destruction, when the
// owner goes first.
//
// A coroutine woken by its owner's destruction must not touch the owner again: it
// either gets what it waited for (it was done in time) or OwnerGone is thrown into it,
// and its QPointer to the owner is already null.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace velmora {

// Thrown into a wait whose owner went away before what it waited for was done.
class OwnerGone : public std::runtime_error {
public:
    OwnerGone()
        : std::runtime_error("the owner of the wait went away") {}
};

namespace owned_wait {

// Resumes `waiter` once: when `waker` (a new child of the owner) emits `done`, or when
// the owner's destruction takes the waker with it first. `doneFirst`, when given, tells
// which of the two it was.
template <typename Waker, typename Done>
void resumeOnce(Waker* waker, Done done, std::coroutine_handle<> waiter,
                std::shared_ptr<bool> doneFirst = nullptr) {
    auto dropped = std::make_shared<QMetaObject::Connection>();
    *dropped = QObject::connect(waker, &QObject::destroyed, [waiter] { waiter.resume(); });
    QObject::connect(waker, done, waker, [waker, waiter, dropped, doneFirst] {
        QObject::disconnect(*dropped);
        waker->deleteLater();
        if (doneFirst) {
            *doneFirst = true;
        }
        waiter.resume();
    });
}

template <typename T> class FutureWait {
public:
    FutureWait(QObject* owner, QFuture<T> future)
        : owner_(owner)
        , future_(std::move(future)) {}

    bool await_ready() const { return future_.isFinished() || !owner_; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto* watcher = new QFutureWatcher<T>(owner_.data());
        resumeOnce(watcher, &QFutureWatcherBase::finished, waiter);
        watcher->setFuture(future_);
    }
    T await_resume() {
        if (!future_.isFinished()) {
            throw OwnerGone();
        }
        if constexpr (std::is_void_v<T>) {
            future_.waitForFinished(); // passes on an exception the work stored
        } else {
            return future_.result();
        }
    }

private:
    QPointer<QObject> owner_;
    QFuture<T> future_;
};

class NextTurn {
public:
    explicit NextTurn(QObject* owner)
        : owner_(owner) {}

    bool await_ready() const { return !owner_; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto* timer = new QTimer(owner_.data());
        timer->setSingleShot(true);
        resumeOnce(timer, &QTimer::timeout, waiter, turned_);
        timer->start(0);
    }
    void await_resume() const {
        if (!*turned_) {
            throw OwnerGone();
        }
    }

private:
    QPointer<QObject> owner_;
    std::shared_ptr<bool> turned_ = std::make_shared<bool>(false);
};

} // namespace owned_wait

// co_await whileOwned(owner, future): the future's result once it has finished, or
// OwnerGone when the owner is destroyed (or null) before that.
template <typename T> owned_wait::FutureWait<T> whileOwned(QObject* owner, QFuture<T> future) {
    return {owner, std::move(future)};
}

// co_await nextTurnWhileOwned(owner): resumes on a later turn of the event loop, or
// throws OwnerGone when the owner is destroyed (or null) before that.
inline owned_wait::NextTurn nextTurnWhileOwned(QObject* owner) {
    return owned_wait::NextTurn(owner);
}

} // namespace velmora
