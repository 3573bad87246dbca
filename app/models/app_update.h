#pragma once

#include "core/json_support.h"

#include <QString>

namespace velmora {

// A newer build the service offers; it exists only when the service says one is available.
struct AppUpdateInfo {
    QString versionName;
    QString title;
    QString releaseNotes;
    QString downloadUrl;
    bool forceUpdate = false; // a mandatory update holds the app until it is installed

    static AppUpdateInfo fromJson(const Json& answer);

    bool operator==(const AppUpdateInfo&) const = default;
};

} // namespace velmora
