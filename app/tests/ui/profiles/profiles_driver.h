// The singleton of the proxy-profile views' Qt Quick tests (module
// Velmora.Testing.Profiles): what the scripted host was asked.
#pragma once

#include "program_singleton.h"
#include "scripted_host.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <vector>

namespace velmora::testing {

class ProfilesDriver : public QObject, public ProgramSingleton<ProfilesDriver> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ProfilesDriver(ScriptedHost& host)
        : host_(host) {}

    // Whether the host was asked `method` since the calls were last forgotten.
    Q_INVOKABLE bool hostWasAsked(const QString& method) const {
        const std::vector<QString> asked = host_.methods();
        return std::ranges::find(asked, method) != asked.end();
    }
    Q_INVOKABLE void forgetHostCalls() { host_.calls.clear(); }

private:
    ScriptedHost& host_;
};

} // namespace velmora::testing
