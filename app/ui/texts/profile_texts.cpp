/*
 * Formats a proxy profile's place, protocol and status lines, the screen-reader names of its
 * buttons, and its status pill. The functions share nothing but the separator. statusPill ranks
 * its three flags, so every combination maps to exactly one text and tone.
 */
#include "ui/texts/profile_texts.h"

#include "ui/texts/text_format.h"

namespace velmora {

namespace {

// Two spaces each side of the middle dot, used between protocol and state in both the row and the
// banner.
const QString kDot = QStringLiteral("  ·  ");

} // namespace

QString profilePlace(const ProxyProfile& profile) {
    const QString place =
        joinNonBlank({profile.city.value_or(QString()), profile.state.value_or(QString()),
                      profile.countryCode.value_or(QString())});
    if (!place.isEmpty()) {
        return place;
    }
    // Naming no place, host "proxy.local" with port 8080 gives "proxy.local:8080"; the host is not
    // trimmed.
    return profile.host + u':' + QString::number(profile.port);
}

QString profileProtocolLine(const QString& protocol, bool paused) {
    const QString capitals = protocol.toUpper();
    // The row's paused marker is in capitals, while the banner writes "Paused" and "Connected".
    return paused ? capitals + kDot + QStringLiteral("PAUSED") : capitals;
}

QString activeProfileStatusLine(const QString& protocol, bool paused) {
    return protocol.toUpper() + kDot +
           (paused ? QStringLiteral("Paused") : QStringLiteral("Connected"));
}

QString profileActionName(ProfileAction action, const QString& profileName) {
    const QString target =
        profileName.trimmed().isEmpty() ? QStringLiteral("proxy") : profileName.trimmed();
    switch (action) {
    case ProfileAction::Connect:
        return QStringLiteral("Connect ") + target;
    case ProfileAction::Disconnect:
        return QStringLiteral("Disconnect ") + target;
    case ProfileAction::Edit:
        return QStringLiteral("Edit ") + target;
    // Delete breaks out so that its text is built after the switch, which also covers values
    // outside the listed cases.
    case ProfileAction::Delete:
        break;
    }
    return QStringLiteral("Delete ") + target;
}

QString deleteProxyQuestion(const QString& profileName) {
    // The name is used as given, with no trimming and no fallback.
    return QStringLiteral("Remove ") + profileName + QStringLiteral(" from your manual proxies?");
}

StatusPillLook statusPill(bool isConnected, bool isConnecting, bool isPaused) {
    // Lit follows connected or connecting even when paused, so a paused live connection is lit and
    // a paused idle one is not; connecting together with connected shows CONNECTING.
    const bool lit = isConnected || isConnecting;
    if (isPaused) {
        return {QStringLiteral("PAUSED"), StatusTone::Paused, lit};
    }
    if (isConnecting) {
        return {QStringLiteral("CONNECTING"), StatusTone::Active, lit};
    }
    if (isConnected) {
        return {QStringLiteral("CONNECTED"), StatusTone::Active, lit};
    }
    return {QStringLiteral("OFFLINE"), StatusTone::Offline, lit};
}

} // namespace velmora
