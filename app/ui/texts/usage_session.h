#pragma once

#include "core/json_support.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// One session of the usage history. Every key is optional; the reader never fails.
struct UsageSession {
    double usageDeltaGb = 0; // 0 when missing or not a number
    QString targetCountry;
    QString targetCity;
    QString targetRegion;
    std::optional<QDateTime> recordedAt; // local time; none when missing or not a date

    static UsageSession fromJson(const Json& object);

    bool operator==(const UsageSession&) const = default;
};

// At most this many sessions are listed.
inline constexpr qsizetype kShownUsageSessions = 15;

// The sessions of a history answer that used residential data, the first
// kShownUsageSessions of them, in the order received.
QList<UsageSession> usedSessions(const Json& historyAnswer);

} // namespace velmora
