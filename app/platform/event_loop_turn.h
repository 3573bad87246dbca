#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <chrono>

namespace velmora {

// Resumes the caller on a later turn of the event loop. Platform services answer
// through it even when they know the answer at once, so that callers always see
// the same order of events as with the real, asynchronous facility.
inline QCoro::Task<> laterEventLoopTurn() {
    return QCoro::sleepFor(std::chrono::milliseconds{0});
}

} // namespace velmora
