#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>
#include <chrono>

namespace velmora {

// Resumes the caller on a later turn of the event loop. Platform services answer
// through it even when they know the answer at once, so that callers always see
// the same order of events as with the real, asynchronous facility.
inline QCoro::Task<> laterEventLoopTurn() {
    return QCoro::sleepFor(std::chrono::milliseconds{0});
}

// Waits at least `duration`: coarse timers may fire a little early, and the
// minimum times the screens promise are minimums.
inline QCoro::Task<> waitAtLeast(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace velmora
