// Checks on the built-in catalogue as delivered: its shape, a few places users
// look for, and the search over it.
#include "providers/location_catalogue_store.h"
#include "qt_printers.h"
#include "services/location_search.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace velmora {
namespace {

class BuiltInCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        text_ = new QByteArray(readBundledLocations().value_or(QByteArray()));
        catalogue_ = new QList<LocationCountry>(
            decodeLocations(std::string_view(text_->constData(), text_->size())));
        index_ = new LocationSearchIndex(*catalogue_);
    }
    static void TearDownTestSuite() {
        delete index_;
        delete catalogue_;
        delete text_;
    }

    static const LocationCountry& country(const QString& code) {
        for (const LocationCountry& c : *catalogue_) {
            if (c.code == code) {
                return c;
            }
        }
        throw std::runtime_error("no such country");
    }
    static const LocationItem& region(const QString& countryCode, const QString& code) {
        for (const LocationItem& r : country(countryCode).states) {
            if (r.code == code) {
                return r;
            }
        }
        throw std::runtime_error("no such region");
    }
    static bool hasCity(const LocationItem& region, const QString& name) {
        return std::any_of(region.cities.begin(), region.cities.end(),
                           [&](const LocationItem& city) { return city.name == name; });
    }

    static inline QByteArray* text_ = nullptr;
    static inline QList<LocationCountry>* catalogue_ = nullptr;
    static inline LocationSearchIndex* index_ = nullptr;
};

TEST_F(BuiltInCatalogue, EveryCountryOnceWithUnprefixedRegionCodes) {
    EXPECT_LT(text_->size(), 8 * 1024 * 1024);
    ASSERT_EQ(catalogue_->size(), 249); // every ISO 3166-1 country
    const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    QSet<QString> seen;
    qsizetype cities = 0;
    for (const LocationCountry& c : *catalogue_) {
        EXPECT_TRUE(countryCode.match(c.code).hasMatch()) << c.code.toStdString();
        EXPECT_FALSE(c.name.isEmpty());
        EXPECT_FALSE(seen.contains(c.code)) << c.code.toStdString();
        seen.insert(c.code);
        cities += c.cities.size();
        for (const LocationItem& r : c.states) {
            EXPECT_FALSE(r.code.isEmpty() || r.code.contains(u'-')) << r.code.toStdString();
            cities += r.cities.size();
            for (const LocationItem& city : r.cities) {
                ASSERT_EQ(city.parentName, r.name);
            }
        }
    }
    EXPECT_GT(cities, 150000);
}

TEST_F(BuiltInCatalogue, CitiesSitUnderTheirRegions) {
    EXPECT_EQ(country(QStringLiteral("US")).states.size(), 57); // 50 states, DC, 6 outlying areas
    EXPECT_TRUE(country(QStringLiteral("US")).cities.isEmpty());
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("US"), QStringLiteral("TX")), QStringLiteral("Austin")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("CA"), QStringLiteral("ON")), QStringLiteral("Toronto")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("GB"), QStringLiteral("ENG")), QStringLiteral("London")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("DE"), QStringLiteral("BY")), QStringLiteral("Munich")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("FR"), QStringLiteral("IDF")), QStringLiteral("Paris")));
}

TEST_F(BuiltInCatalogue, SearchFindsWhatUsersTypeFirst) {
    const LocationSearchResults tx = index_->search(QStringLiteral("tx"));
    ASSERT_FALSE(tx.states.isEmpty());
    EXPECT_EQ(tx.states.first().state.name, QStringLiteral("Texas"));
    EXPECT_EQ(tx.states.first().country.code, QStringLiteral("US"));

    const LocationSearchResults newYork = index_->search(QStringLiteral("new york"));
    ASSERT_FALSE(newYork.states.isEmpty());
    EXPECT_EQ(newYork.states.first().state.name, QStringLiteral("New York"));
    EXPECT_EQ(newYork.states.first().country.code, QStringLiteral("US"));

    // Several Londons; the one in England is among them, with its region.
    const LocationSearchResults london = index_->search(QStringLiteral("London"));
    EXPECT_TRUE(std::any_of(london.cities.begin(), london.cities.end(), [](const auto& match) {
        return match.country.code == QStringLiteral("GB") &&
               match.stateName() == QStringLiteral("England");
    }));
    EXPECT_TRUE(std::all_of(london.cities.begin(), london.cities.end(), [](const auto& match) {
        return match.city.name == QStringLiteral("London");
    }));

    EXPECT_TRUE(index_->search(QStringLiteral("zzzz")).isEmpty());
}

} // namespace
} // namespace velmora
