#include "config/build_settings.h"

#include "build_defaults.h"

#include <QUrlQuery>

namespace velmora {

namespace {

QString withoutTrailingSlash(QString url) {
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

QStringList splitUrls(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QString BuildSettings::apiBaseUrl() const {
    return withoutTrailingSlash(webOrigin) + QStringLiteral("/api/app");
}

QUrl BuildSettings::ipEchoJsonUrl() const {
    QUrl url(ipEchoUrl);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(query);
    return url;
}

BuildSettings BuildSettings::compiled() {
    return {
        .webOrigin = withoutTrailingSlash(QString::fromUtf8(build_defaults::kWebOrigin)),
        .ipEchoUrl = QString::fromUtf8(build_defaults::kIpEchoUrl),
        .directIpUrls = splitUrls(QString::fromUtf8(build_defaults::kDirectIpUrls)),
        .version = QString::fromUtf8(build_defaults::kVersion),
        .buildNumber = QString::fromUtf8(build_defaults::kBuildNumber),
    };
}

BuildSettings BuildSettings::fromEnvironment() {
    BuildSettings settings = compiled();
    if (auto origin = qEnvironmentVariable("VELMORA_WEB_ORIGIN"); !origin.isEmpty()) {
        settings.webOrigin = withoutTrailingSlash(origin);
    }
    if (auto echo = qEnvironmentVariable("VELMORA_IP_ECHO_URL"); !echo.isEmpty()) {
        settings.ipEchoUrl = echo;
    }
    if (auto urls = splitUrls(qEnvironmentVariable("VELMORA_DIRECT_IP_URLS")); urls.size() == 3) {
        settings.directIpUrls = urls;
    }
    return settings;
}

} // namespace velmora
