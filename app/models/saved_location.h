#pragma once

#include "core/json_support.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A residential location as the user last saw it: the country as the service named
// it, and region and city names (empty for a whole country or region).
struct SavedLocation {
    QString countryName;
    QString countryCode;
    QString state;
    QString city;

    // Country code as stored, then region and city in lower case: one entry per
    // place, whatever the letter case of its names.
    QString key() const;

    bool operator==(const SavedLocation&) const = default;

protected:
    static SavedLocation fromJson(const Json& object);
    void writeTo(Json& object) const;
};

// One finished residential connect, kept among the account's recent connections.
struct RecentConnection : SavedLocation {
    QDateTime connectedAt; // local time

    // Texts take the text form of any value; a missing or unreadable time is now.
    static RecentConnection fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const RecentConnection&) const = default;
};

// One of the account's favourite locations.
struct FavoriteLocation : SavedLocation {
    static FavoriteLocation fromJson(const Json& object);
    Json toJson() const;

    // City, region and country, the blank ones left out: "Austin, Texas, United States".
    QString locationLabel() const;

    bool operator==(const FavoriteLocation&) const = default;
};

// "City, Region, Country", leaving out the blank parts.
QString placeLabel(const QString& city, const QString& state, const QString& country);

} // namespace velmora
