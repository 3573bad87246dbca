#pragma once

#include "models/app_update.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The first screen of every run: restores the session, preloads the location
// catalogue, offers a pending update and then routes to onboarding or home.
class SplashController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    static inline const QString kOnboardingCompleteKey = QStringLiteral("onboarding_complete");

    explicit SplashController(QObject* parent = nullptr);

    // Starts the restore once, without waiting for it.
    Q_INVOKABLE void start();
    // The whole restore; start() runs it, tests await it.
    QCoro::Task<> restore();

private:
    // Opens the update screen on top of the splash screen; completes when it closes.
    QCoro::Task<> showUpdateDialog(AppUpdateInfo info);
    QString nextRoute();

    QPointer<AppContext> context_;
    bool started_ = false;
};

} // namespace velmora
