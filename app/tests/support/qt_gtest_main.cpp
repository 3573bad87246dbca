// GoogleTest entry point for tests that need a Qt application object (network
// access, timers, coroutines that wait on the event loop).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
