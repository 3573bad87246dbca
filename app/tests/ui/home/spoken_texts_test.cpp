// The sentences a screen reader says for the history's session cards and the quota
// card: they must carry every figure the card draws, and nothing that is blank.
#include "ui/texts/history_texts.h"
#include "ui/texts/quota_figures.h"

#include <QDate>
#include <QTime>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(SessionCardTexts, TheSentenceCarriesPlaceDateAndAmountAndSkipsBlankParts) {
    const QList<CountryOption> catalogue = {{"US", "United States"}, {"GB", "United Kingdom"}};
    const QDateTime december(QDate(2026, 12, 12), QTime(9, 30));
    struct Case {
        UsageSession session;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{1.25, "us", "Austin", "Texas", december},
         "Session in Austin, Texas, United States, Dec 12, 2026, 1280 MB used"},
        // No city, no date: the sentence closes up instead of reading empty commas.
        {{0.25, "GB", "", "  ", std::nullopt}, "Session in United Kingdom, 256 MB used"},
        {{0.25, "GB", " ", "England", QDateTime()},
         "Session in England, United Kingdom, 256 MB used"},
        // A code the catalogue does not know reads as the code; none at all as unknown.
        {{0.001, "FR", "Paris", "", december}, "Session in Paris, FR, Dec 12, 2026, 1.02 MB used"},
        {{2, "", "", "", december}, "Session in Unknown country, Dec 12, 2026, 2048 MB used"},
    };
    for (const auto& c : cases) {
        const SessionCardTexts texts = sessionCardTexts(c.session, catalogue);
        EXPECT_EQ(texts.spokenText, c.expected) << c.expected.toStdString();
        // The card draws the same parts the sentence is made of.
        EXPECT_EQ(texts.countryName, sessionCountryName(c.session.targetCountry, catalogue));
        EXPECT_EQ(texts.usedAmount, usedAmountText(c.session.usageDeltaGb));
        EXPECT_EQ(texts.dateLine, sessionDateLine(c.session.recordedAt));
    }
}

TEST(QuotaSpokenText, ReadsRemainingOfTotalWithTheShareAndSaysWhenLow) {
    struct Case {
        ResidentialData data;
        QString expected;
    };
    const std::vector<Case> cases = {
        // purchase, allocated, used, remaining
        {{true, 10, 3.25, 6.75}, "Residential data remaining: 6.75 GB of 10.00 GB, 68%"},
        {{false, 0, 0, 0}, "Residential data remaining: 0.00 GB of 0.00 GB, 0%"},
        {{true, 10, 9.95, 0.05},
         "Residential data remaining: 0.05 GB of 10.00 GB, 1%, low on data"},
        {{true, 5, 5, 0}, "Residential data remaining: 0.00 GB of 5.00 GB, 0%, low on data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quotaSpokenText(quotaFigures(c.data)), c.expected) << c.expected.toStdString();
    }
}

} // namespace
} // namespace velmora
