#pragma once

// Waits for what a holder starts on its own, so that a test never ends with a
// coroutine left waiting on the channel (LeakSanitizer counts its frame).
#include "providers/proxy_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace velmora::testing {

// The profile holder loads its profiles and the host's state as soon as it is
// made; returns whether that finished within five seconds.
inline bool finishProfileLoad(const AppProxyProvider& holder) {
    QElapsedTimer clock;
    clock.start();
    while (!holder.isLoaded() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return holder.isLoaded();
}

} // namespace velmora::testing
