// One operation at a time through the host's queue: the turn goes to the waiters in
// the order they came, each exactly once, also when its holder gives it back and asks
// again at once, as a host call followed by the next one does.
#include "serial_queue.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::host {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, TheTurnGoesToEachWaiterOnceInTheOrderTheyCame) {
    SerialQueue queue;
    std::vector<std::string> steps;
    const auto twoCalls = [&]() -> QCoro::Task<> {
        co_await queue.acquire();
        {
            SerialQueue::Turn turn(queue);
            steps.push_back("first call");
            co_await QCoro::sleepFor(10ms);
        }
        co_await queue.acquire();
        SerialQueue::Turn turn(queue);
        steps.push_back("next call");
    };
    const auto oneCall = [&](std::string name) -> QCoro::Task<> {
        co_await queue.acquire();
        SerialQueue::Turn turn(queue);
        steps.push_back(name);
    };
    const auto all = [&]() -> QCoro::Task<> {
        QCoro::Task<> holder = twoCalls();
        QCoro::Task<> second = oneCall("second caller");
        QCoro::Task<> third = oneCall("third caller");
        co_await std::move(holder);
        co_await std::move(second);
        co_await std::move(third);
    };

    ASSERT_TRUE(testing::run(all()).succeeded());

    EXPECT_EQ(steps, (std::vector<std::string>{"first call", "second caller", "third caller",
                                               "next call"}));
    // The turn is free again: taken at once.
    const auto again = [&]() -> QCoro::Task<> {
        co_await queue.acquire();
        SerialQueue::Turn turn(queue);
        steps.push_back("later");
    };
    QCoro::Task<> later = again();
    EXPECT_TRUE(later.isReady());
    EXPECT_EQ(steps.back(), "later");
}

} // namespace
} // namespace velmora::host
