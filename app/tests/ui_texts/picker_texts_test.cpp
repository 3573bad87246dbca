#include "qt_printers.h"
#include "ui/texts/picker_texts.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(FavoriteTexts, TitleIsTheMostPrecisePlaceAndSubtitleTheWholeLabel) {
    struct Case {
        LocationNames names;
        QString title;
        QString label;
    };
    const std::vector<Case> cases = {
        {{"United States", "Texas", "Austin"}, "Austin", "Austin, Texas, United States"},
        {{"United States", "Texas", ""}, "Texas", "Texas, United States"},
        {{"United States", "", "Austin"}, "Austin", "Austin, United States"},
        {{" Germany ", "  ", " "}, "Germany", "Germany"},
        {{"", "", ""}, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(favoriteTitle(c.names), c.title) << c.label.toStdString();
        EXPECT_EQ(locationLabel(c.names), c.label) << c.label.toStdString();
    }
}

TEST(CitySubtitles, NameTheRegionWhenKnownAndTheCountry) {
    const LocationCountry germany{"DE", "Germany", {}, {}};
    EXPECT_EQ(countryCitySubtitle(germany, {"", "Munich", QString("Bavaria"), {}}), "Bavaria, DE");
    EXPECT_EQ(countryCitySubtitle(germany, {"", "Berlin", std::nullopt, {}}), "Germany, DE");
    EXPECT_EQ(countryCitySubtitle(germany, {"", "Berlin", QString("  "), {}}), "Germany, DE");

    const LocationItem munich{"", "Munich", QString("Bavaria"), {}};
    const LocationItem bavaria{"BY", "Bavaria", std::nullopt, {}};
    EXPECT_EQ(cityMatchSubtitle({germany, bavaria, munich}), "Bavaria, Germany");
    EXPECT_EQ(cityMatchSubtitle({germany, std::nullopt, {"", "Berlin", std::nullopt, {}}}),
              "Germany");
}

} // namespace
} // namespace velmora
