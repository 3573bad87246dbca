/*
 * PrintTo overloads that GoogleTest picks up when it prints a failed comparison. The date-time
 * overload sits in the global namespace, next to QDateTime's own use, and the record overloads sit
 * in velmora, so lookup by argument type finds each one. Records that have a toJson form print its
 * dump. The rest write their fields inside braces.
 */
#pragma once

// Readable failure messages: GoogleTest would otherwise print Qt values and records
// as raw bytes.
#include "models/app_account.h"
#include "models/app_update.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/proxy_profile.h"
#include "qt_printers.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <ostream>

// Writes the ISO form with milliseconds, then the numeric time spec, so two values that print the
// same text but differ in spec (UTC against local) can still be told apart.
inline void PrintTo(const QDateTime& time, std::ostream* out) {
    *out << time.toString(Qt::ISODateWithMs).toStdString() << " (spec "
         << static_cast<int>(time.timeSpec()) << ')';
}

namespace velmora {

// Quotes present text and prints none when it is absent, so an empty string shows as "" and not as
// a missing value.
inline std::string describe(const std::optional<QString>& text) {
    return text ? '"' + text->toStdString() + '"' : std::string("none");
}

inline void PrintTo(const LocationItem& item, std::ostream* out) {
    *out << item.toJson().dump();
}

inline void PrintTo(const LocationCountry& country, std::ostream* out) {
    *out << country.toJson().dump();
}

inline void PrintTo(const CountryOption& option, std::ostream* out) {
    *out << "{" << option.countryCode.toStdString() << ", " << option.country.toStdString() << "}";
}

inline void PrintTo(const ProxyProfile& profile, std::ostream* out) {
    *out << profile.toJson().dump();
}

// The three figures print in the order allocated/used/remaining.
inline void PrintTo(const ResidentialData& data, std::ostream* out) {
    *out << "{purchase " << data.hasPurchase << ", " << data.allocatedGb << "/" << data.usedGb
         << "/" << data.remainingGb << "}";
}

inline void PrintTo(const ConnectionAuthorization& grant, std::ostream* out) {
    *out << "{session " << grant.sessionId << ", " << grant.country.countryCode.toStdString()
         << ", " << grant.protocol.toStdString() << "://" << grant.username.toStdString() << ":"
         << grant.password.toStdString() << "@" << grant.host.toStdString() << ":" << grant.port
         << ", state " << describe(grant.targetState) << ", city " << describe(grant.targetCity)
         << "}";
}

inline void PrintTo(const AppUpdateInfo& info, std::ostream* out) {
    *out << "{" << info.versionName.toStdString() << ", " << info.title.toStdString() << ", "
         << info.releaseNotes.toStdString() << ", " << info.downloadUrl.toStdString() << ", force "
         << info.forceUpdate << "}";
}

} // namespace velmora
