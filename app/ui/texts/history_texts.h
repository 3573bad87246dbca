#pragma once

#include "models/location.h"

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

} // namespace velmora
