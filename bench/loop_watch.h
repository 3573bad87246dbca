#pragma once

// How long the event loop of the calling thread is kept from turning.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

#include <time.h>

namespace velmora::bench {

// Records the longest stretch between two turns of the event loop while it runs:
// by the wall clock, and by the processor time the loop's thread used in it (which
// leaves out the time other processes had the processor, on a busy machine).
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            longestWall_ = std::max(longestWall_, sinceTick_.nsecsElapsed());
            longestCpu_ = std::max(longestCpu_, cpu - cpuAtTick_);
            sinceTick_.restart();
            cpuAtTick_ = cpu;
        });
        tick_.start(0);
        sinceTick_.start();
        cpuAtTick_ = threadCpuNs();
    }
    double longestWallMs() const { return static_cast<double>(longestWall_) / 1e6; }
    double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer tick_;
    QElapsedTimer sinceTick_;
    qint64 cpuAtTick_ = 0;
    qint64 longestWall_ = 0;
    qint64 longestCpu_ = 0;
};

} // namespace velmora::bench
