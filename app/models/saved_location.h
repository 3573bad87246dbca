#pragma once

#include "core/json_support.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A residential location as the user last saw it: the country as the service named
// it, and region and city names (empty for a whole country or region), with the
// codes the service knows them by when they had codes.
struct SavedLocation {
    QString countryName;
    QString countryCode;
    QString state;
    QString city;
    QString stateCode = {};
    QString cityCode = {};

    // Country code as stored, then region and city in lower case: one entry per
    // place, whatever the letter case of its names.
    QString key() const;
    // The same key, and the same city code unless one side has none: two towns of
    // one name in one region are two places; a place saved before it had a code is
    // the place of its name.
    bool samePlace(const SavedLocation& other) const;
    // Whether two city codes name the same place: equal, or one of them missing.
    static bool sameCode(const QString& a, const QString& b);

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
