/*
 * Adapts the profile text builders for QML. Each static method of ProfileViewTexts forwards to a
 * free function, converting between the QML enums, strings and maps and the model types.
 * exitDetailsFrom accepts the three forms a host can pass for exit details and reduces them to an
 * optional diagnostics result.
 */
#include "ui/controllers/profile_view_texts.h"

#include "core/json_variant.h"
#include "models/proxy_profile.h"
#include "ui/texts/country_flag.h"
#include "ui/texts/profile_texts.h"

#include <QJSValue>

namespace velmora {

namespace {

// Maps the tone to the theme's words; Offline, and any value outside the enum, give "offline".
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

// Maps the QML enum to ProfileAction; Delete, and any unlisted value, give Delete.
ProfileAction profileAction(ProfileViewTexts::Action action) {
    switch (action) {
    case ProfileViewTexts::Connect:
        return ProfileAction::Connect;
    case ProfileViewTexts::Disconnect:
        return ProfileAction::Disconnect;
    case ProfileViewTexts::Edit:
        return ProfileAction::Edit;
    case ProfileViewTexts::Delete:
        break;
    }
    return ProfileAction::Delete;
}

std::optional<ProxyDiagnosticsResult> resultOfMap(const QVariantMap& map) {
    // An empty map means no details. Keys missing from a non-empty map give empty strings in those
    // fields.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    return ProxyDiagnosticsResult{
        .ip = map.value(QStringLiteral("ip")).toString(),
        .country = map.value(QStringLiteral("country")).toString(),
        .city = map.value(QStringLiteral("city")).toString(),
        .region = map.value(QStringLiteral("region")).toString(),
        .isp = map.value(QStringLiteral("isp")).toString(),
        .speed = map.value(QStringLiteral("speed")).toString(),
    };
}

} // namespace

std::optional<ProxyDiagnosticsResult> exitDetailsFrom(const QVariant& given) {
    if (given.metaType() == QMetaType::fromType<ExitDetails>()) {
        // An ExitDetails value gives its own result, which may itself be nothing.
        return given.value<ExitDetails>().result();
    }
    // QML hands a JavaScript object over as it is.
    if (given.metaType() == QMetaType::fromType<QJSValue>()) {
        return resultOfMap(given.value<QJSValue>().toVariant().toMap());
    }
    // Any other variant is read as a map; a value that is not a map gives an empty map, and so
    // nothing.
    return resultOfMap(given.toMap());
}

QString ProfileViewTexts::countryFlag(const QString& code) {
    return velmora::countryFlag(code);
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

QString ProfileViewTexts::actionName(Action action, const QString& profileName) {
    return profileActionName(profileAction(action), profileName);
}

StatusPillView ProfileViewTexts::statusPill(bool isConnected, bool isConnecting, bool isPaused) {
    const StatusPillLook look = velmora::statusPill(isConnected, isConnecting, isPaused);
    // Converts the tone enum to its theme word for QML.
    return {.text = look.text, .tone = toneName(look.tone), .lit = look.lit};
}

ProfileSummary ProfileViewTexts::summaryOf(const QVariantMap& storedForm) {
    try {
        // The stored map goes to JSON, then to a ProxyProfile, then to its summary. Only
        // JsonTypeError is caught here; any other exception reaches the caller.
        return ProfileSummary::of(ProxyProfile::fromJson(jsonFromVariant(storedForm)));
    } catch (const JsonTypeError&) {
        // A broken profile shows as a blank row rather than none.
        return {};
    }
}

} // namespace velmora
