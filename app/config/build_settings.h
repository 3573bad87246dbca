#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmora {

// The fixed settings of a build: where the service and the address endpoints
// live, and which version this is.
struct BuildSettings {
    QString webOrigin;
    QString ipEchoUrl;
    QStringList directIpUrls; // exactly three, asked in this order
    QString version;
    QString buildNumber;

    // The web origin followed by /api/app.
    QString apiBaseUrl() const;
    // The IP-echo endpoint asked for its JSON answer (query format=json).
    QUrl ipEchoJsonUrl() const;

    // The compiled-in values.
    static BuildSettings compiled();
    // The compiled-in values with VELMORA_WEB_ORIGIN, VELMORA_IP_ECHO_URL and
    // VELMORA_DIRECT_IP_URLS (three URLs separated by spaces) applied.
    static BuildSettings fromEnvironment();
};

} // namespace velmora
