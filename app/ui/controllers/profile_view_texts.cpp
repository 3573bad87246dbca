#include "ui/controllers/profile_view_texts.h"

#include "core/json_variant.h"
#include "models/proxy_profile.h"
#include "ui/texts/connection_details_texts.h"
#include "ui/texts/country_flag.h"
#include "ui/texts/profile_texts.h"

namespace velmora {

namespace {

QString toneName(StatusTone tone) {
    switch (tone) {
    case StatusTone::Paused:
        return QStringLiteral("paused");
    case StatusTone::Active:
        return QStringLiteral("active");
    case StatusTone::Offline:
        break;
    }
    return QStringLiteral("offline");
}

} // namespace

ProxyDiagnosticsResult diagnosticsFromMap(const QVariantMap& map) {
    return {
        .ip = map.value(QStringLiteral("ip")).toString(),
        .country = map.value(QStringLiteral("country")).toString(),
        .city = map.value(QStringLiteral("city")).toString(),
        .region = map.value(QStringLiteral("region")).toString(),
        .isp = map.value(QStringLiteral("isp")).toString(),
        .speed = map.value(QStringLiteral("speed")).toString(),
    };
}

QVariantList detailsRowMaps(const ProxyDiagnosticsResult& result) {
    QVariantList rows;
    for (const InfoRowText& row : connectionDetailsRows(result)) {
        rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                {QStringLiteral("value"), row.value}});
    }
    return rows;
}

QString ProfileViewTexts::countryFlag(const QString& code) {
    return velmora::countryFlag(code);
}

QString ProfileViewTexts::place(const QVariantMap& profile) {
    try {
        return profilePlace(ProxyProfile::fromJson(jsonFromVariant(profile)));
    } catch (const JsonTypeError&) {
        // The holder only hands out readable profiles; a broken one names no place.
        return {};
    }
}

QString ProfileViewTexts::protocolLine(const QString& protocol, bool paused) {
    return profileProtocolLine(protocol, paused);
}

QString ProfileViewTexts::activeStatusLine(const QString& protocol, bool paused) {
    return activeProfileStatusLine(protocol, paused);
}

QString ProfileViewTexts::deleteQuestion(const QString& profileName) {
    return deleteProxyQuestion(profileName);
}

QVariantMap ProfileViewTexts::statusPill(bool isConnected, bool isConnecting, bool isPaused) {
    const StatusPillLook look = velmora::statusPill(isConnected, isConnecting, isPaused);
    return {{QStringLiteral("text"), look.text},
            {QStringLiteral("tone"), toneName(look.tone)},
            {QStringLiteral("lit"), look.lit}};
}

QVariantList ProfileViewTexts::detailsRows(const QVariantMap& result) {
    return detailsRowMaps(diagnosticsFromMap(result));
}

} // namespace velmora
