// A QML singleton whose one instance the test program makes, owns and hands to
// every engine of the run: Qt Quick Test makes an engine for each test file, and
// none of them may delete the driver when it goes.
#pragma once

#include <QJSEngine>
#include <QQmlEngine>

namespace velmora::testing {

template <typename Driver> class ProgramSingleton {
public:
    static void provide(Driver* instance) { instance_ = instance; }

    // Called by the engine the first time a file names the singleton. Without an
    // instance the file fails to load, which the test run reports.
    static Driver* create(QQmlEngine*, QJSEngine*) {
        if (instance_) {
            QJSEngine::setObjectOwnership(instance_, QJSEngine::CppOwnership);
        }
        return instance_;
    }

private:
    static inline Driver* instance_ = nullptr;
};

} // namespace velmora::testing
