#include "qt_printers.h"
#include "ui/texts/residential_texts.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora {
namespace {

std::optional<CountryOption> country(const QString& name) {
    return CountryOption{"XX", name};
}

std::optional<LocationItem> item(const QString& name, const QString& code = {},
                                 std::optional<QString> parentName = std::nullopt) {
    return LocationItem{code, name, std::move(parentName), {}};
}

TEST(FirstWords, KeepsTheFirstTwoWordsOfTheTrimmedText) {
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"United States of America", "United States"},
        {"  United \t States  of", "United States"},
        {"Germany", "Germany"},
        {"New York", "New York"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstWords(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(TargetLabel, NamesCityRegionAndCountryFromTheMostPreciseChoice) {
    struct Case {
        LocationSelection selection;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{country("United States"), item("Texas", "TX"), item("Austin")},
         "Austin, Texas, United States"},
        {{country("United States"), item("New York", "NY"), item("New York City")},
         "New York City, New York, United States"},
        {{country("Germany"), item("Bavaria"), std::nullopt}, "Bavaria, Germany"},
        // A region keeps its whole name; a region beside a city and the country are cut
        // to two words, a country alone is not.
        {{country("United States of America"), item("Northern Mariana Islands"), std::nullopt},
         "Northern Mariana Islands, United States"},
        {{country("United States of America"), item("Northern Mariana Islands"), item("Saipan")},
         "Saipan, Northern Mariana, United States"},
        {{country("United States of America"), std::nullopt, std::nullopt},
         "United States of America"},
        {{country(" Germany "), std::nullopt, item(" Berlin ")}, "Berlin, Germany"},
        {{country("Germany"), item("   "), item("Berlin")}, "Berlin, Germany"},
        {{country("Germany"), item("Bavaria"), item("  ")}, "Bavaria, Germany"},
        {{country(""), item("Bavaria"), item("Munich")}, "Munich, Bavaria"},
        {{std::nullopt, item("Bavaria"), std::nullopt}, "Bavaria"},
        {{std::nullopt, std::nullopt, std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targetLabel(c.selection), c.expected) << c.expected.toStdString();
    }
}

TEST(TargetLabel, PromptsWhileNoCountryIsChosen) {
    EXPECT_EQ(targetLine({std::nullopt, item("Bavaria"), std::nullopt}),
              "Choose a location to begin");
    EXPECT_EQ(targetLine({country("Germany"), item("Bavaria"), std::nullopt}), "Bavaria, Germany");
    EXPECT_EQ(selectorTitle({std::nullopt, std::nullopt, item("Austin")}), "Choose proxy location");
    EXPECT_EQ(selectorTitle({country("United States"), item("Texas", "TX"), item("Austin")}),
              "Austin, TX");
}

TEST(SelectorTargetLabel, ShortensACityToItsRegionsAbbreviation) {
    struct Case {
        LocationSelection selection;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{country("United States"), item("Texas", "tx"), item("Austin")}, "Austin, TX"},
        {{country("United States"), item("District of Columbia", "US-DC"), item("Washington")},
         "Washington, DC"},
        // Without a chosen region the city's own region name serves.
        {{country("United States"), std::nullopt, item("Austin", "", "Texas")}, "Austin, TE"},
        {{country("United States"), item("  ", "CA"), item("Fresno", "", "New Mexico")},
         "Fresno, CA"},
        {{country("United States"), item("  ", "C1"), item("Fresno", "", "New Mexico")},
         "Fresno, NM"},
        {{country("Germany"), std::nullopt, item("Berlin")}, "Berlin"},
        {{country("Germany"), item("of the"), item("Berlin")}, "Berlin"},
        // Without a city it is the whole target label, nothing abbreviated.
        {{country("United States of America"), item("New York", "NY"), std::nullopt},
         "New York, United States"},
        {{country("Germany"), std::nullopt, std::nullopt}, "Germany"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectorTargetLabel(c.selection), c.expected) << c.expected.toStdString();
    }
}

TEST(RegionAbbreviation, TakesATwoLetterCodeElseTheInitialsOfTheName) {
    struct Case {
        QString code;
        QString name;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"", "New York", "NY"},
        {"", "District of Columbia", "DC"},
        {"tx", "Texas", "TX"},
        {" ca ", "California", "CA"},
        {"US-DC", "District of Columbia", "DC"},
        {"12", "Berlin", "BE"},
        {"C", "Texas", "TE"},
        {"", "Texas", "TE"},
        {"", "X", "X"},
        {"", "The Bronx", "BR"},
        {"", "Trinidad and Tobago", "TT"},
        {"", "Rio de Janeiro", "RJ"},
        {"", "Baden-Württemberg", "BW"},
        {"", "  saint--louis  ", "SL"},
        {"", "3rd district", "3D"},
        {"", "of the and", ""},
        {"", "", ""},
        {"", " - ", ""},
        // Letters of other scripts belong to their words.
        {"", QStringLiteral("São Paulo"), "SP"},
        {"", QStringLiteral("Île-de-France"), QStringLiteral("ÎF")},
        {"", QStringLiteral("Zürich"), "ZÜ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regionAbbreviation(c.code, c.name), c.expected)
            << c.code.toStdString() << " / " << c.name.toStdString();
    }
}

TEST(ResidentialStatusTitle, PausedOutranksConnectedWhichOutranksConnecting) {
    struct Case {
        bool connected;
        bool busy;
        bool paused;
        QString expected;
    };
    const std::vector<Case> cases = {
        {true, true, true, "Paused"},
        {false, false, true, "Paused"},
        {true, true, false, "Connected"},
        {true, false, false, "Connected"},
        {false, true, false, "Proxy connecting..."},
        {false, false, false, "Ready to connect"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(residentialStatusTitle(c.connected, c.busy, c.paused), c.expected)
            << c.connected << c.busy << c.paused;
    }
}

TEST(RecentTileSubtitle, NamesRegionAndCityOrTheCountryLevel) {
    EXPECT_EQ(recentTileSubtitle({"United States", "Texas", "Austin"}), "Texas, Austin");
    EXPECT_EQ(recentTileSubtitle({"United States", "", "Austin"}), "Austin");
    EXPECT_EQ(recentTileSubtitle({"United States", "Texas", " "}), "Texas");
    EXPECT_EQ(recentTileSubtitle({"Germany", " ", ""}), "Country level");
}

} // namespace
} // namespace velmora
