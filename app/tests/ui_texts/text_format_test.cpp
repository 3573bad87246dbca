#include "qt_printers.h"
#include "ui/texts/country_flag.h"
#include "ui/texts/text_format.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(JoinNonBlank, KeepsTheOrderAndLeavesOutBlankParts) {
    struct Case {
        QStringList parts;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{"Austin", "Texas"}, "Austin, Texas"},
        {{"", "Texas"}, "Texas"},
        {{"Austin", "  \t"}, "Austin"},
        {{" Austin ", "", " Texas"}, "Austin, Texas"},
        {{"", " "}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinNonBlank(c.parts), c.expected) << c.parts.join('|').toStdString();
    }
}

TEST(FixedText, RoundsHalvesAwayFromZeroAndNeverShowsMinusZero) {
    struct Case {
        double value;
        int decimals;
        QString expected;
    };
    const std::vector<Case> cases = {
        {7.5, 2, "7.50"},     {5.125, 2, "5.13"},
        {10.5, 0, "11"},      {10.24, 0, "10"},
        {0.0, 2, "0.00"},     {-0.001, 2, "0.00"},
        {-5.125, 2, "-5.13"}, {1234567.891, 2, "1234567.89"},
        {2560.0, 0, "2560"},  {0.999, 2, "1.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedText(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
    }
}

TEST(CountryFlag, TwoLettersGiveTheirRegionalIndicatorsAndAnythingElseNothing) {
    const QString germany = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");
    const QString britain = QString::fromUcs4(U"\U0001F1EC\U0001F1E7");
    struct Case {
        QString code;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"DE", germany},
        {"de", germany},
        {" DE ", germany},
        {"gb", britain},
        {"Gb", britain},
        {"D1", ""},
        {"DEU", ""},
        {"", ""},
        {"D", ""},
        {"  ", ""},
        {"1A", ""},
        {"D-", ""},
        {QStringLiteral("ÄB"), ""},
        {QStringLiteral("ß"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countryFlag(c.code), c.expected) << c.code.toStdString();
    }
}

} // namespace
} // namespace velmora
