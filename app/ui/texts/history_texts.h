#pragma once

#include "models/location.h"
#include "ui/texts/usage_session.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A session's used amount, always in megabytes (2.5 GB reads "2560 MB"): no
// decimals from 10 MB up, two below; "0 MB" for nothing.
QString usedAmountText(double gigabytes);

// The catalogue's name for a session's country code (letter case aside), else the
// code as it came; "Unknown country" when there is no code.
QString sessionCountryName(const QString& countryCode, const QList<CountryOption>& countries);

// City and region, the blank ones left out, joined with ", ".
QString sessionLocationLine(const QString& city, const QString& region);

// "Mar 5, 2025" for the given local time; empty when there is none.
QString sessionDateLine(const std::optional<QDateTime>& recordedAt);

// What a session card shows, and the one sentence a screen reader says for it, since
// the card itself is only a flag and some texts.
struct SessionCardTexts {
    QString countryCode;
    QString countryName;  // sessionCountryName
    QString locationLine; // sessionLocationLine
    QString dateLine;     // sessionDateLine
    QString usedAmount;   // usedAmountText
    // "Session in Austin, Texas, United States, Mar 5, 2025, 1280 MB used"; the
    // blank parts left out.
    QString spokenText;

    bool operator==(const SessionCardTexts&) const = default;
};

SessionCardTexts sessionCardTexts(const UsageSession& session,
                                  const QList<CountryOption>& countries);

} // namespace velmora
