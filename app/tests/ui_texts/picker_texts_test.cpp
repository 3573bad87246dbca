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
    EXPECT_EQ(countryCitySubtitle("Germany", "DE", QString("Bavaria")), "Bavaria, DE");
    EXPECT_EQ(countryCitySubtitle("Germany", "DE", std::nullopt), "Germany, DE");
    EXPECT_EQ(countryCitySubtitle("Germany", "DE", QString("  ")), "Germany, DE");

    EXPECT_EQ(cityMatchSubtitle("Bavaria", "Germany"), "Bavaria, Germany");
    EXPECT_EQ(cityMatchSubtitle("", "Germany"), "Germany");
}

} // namespace
} // namespace velmora
