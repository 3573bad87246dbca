#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace velmora {

// The waits of the app's longer flows, one debug line each, off unless asked for:
// QT_LOGGING_RULES="velmora.steps.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSteps)

// Times the steps of one run of a flow, one after the other: each lap() logs, under
// velmora.steps, "<flow> | <step> | <milliseconds> ms" for the time since the run
// began or since the previous lap. Only step names and times are written.
class StepClock {
public:
    explicit StepClock(const char* flow)
        : flow_(flow) {
        sinceLap_.start();
    }

    void lap(const char* step) {
        if (lcSteps().isDebugEnabled()) {
            const double milliseconds = static_cast<double>(sinceLap_.nsecsElapsed()) / 1e6;
            qCDebug(lcSteps, "%s | %s | %.3f ms", flow_, step, milliseconds);
        }
        sinceLap_.restart();
    }

private:
    const char* flow_;
    QElapsedTimer sinceLap_;
};

} // namespace velmora
