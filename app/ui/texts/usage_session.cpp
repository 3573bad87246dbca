#include "ui/texts/usage_session.h"

#include <cmath>

namespace velmora {

namespace {

double usedGigabytes(const Json& object) {
    const Json* value = member(object, "usage_delta_gb");
    const double gigabytes = value != nullptr ? toDouble(*value) : 0.0;
    // A figure too large for a double reads as endless; it is no amount anyone used.
    return std::isfinite(gigabytes) ? gigabytes : 0.0;
}

std::optional<QDateTime> localTime(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed.toLocalTime();
}

} // namespace

UsageSession UsageSession::fromJson(const Json& object) {
    return {
        .usageDeltaGb = usedGigabytes(object),
        .targetCountry = memberText(object, "target_country").value_or(QString()),
        .targetCity = memberText(object, "target_city").value_or(QString()),
        .targetRegion = memberText(object, "target_region").value_or(QString()),
        .recordedAt = localTime(memberText(object, "recorded_at")),
    };
}

QList<UsageSession> usedSessions(const Json& historyAnswer) {
    QList<UsageSession> shown;
    const Json* sessions = member(historyAnswer, "sessions");
    if (sessions == nullptr || !sessions->is_array()) {
        return shown;
    }
    for (const Json& element : *sessions) {
        // Anything but an object reads as an empty one, which used nothing.
        UsageSession session = UsageSession::fromJson(element);
        if (session.usageDeltaGb > 0) {
            shown.append(std::move(session));
        }
        if (shown.size() == kShownUsageSessions) {
            break;
        }
    }
    return shown;
}

} // namespace velmora
