#include "qt_printers.h"
#include "ui/texts/quota_figures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <vector>

namespace velmora {

void PrintTo(const ResidentialData& data, std::ostream* out) {
    *out << "{purchase " << data.hasPurchase << ", " << data.allocatedGb << "/" << data.usedGb
         << "/" << data.remainingGb << "}";
}

void PrintTo(const QuotaFigures& figures, std::ostream* out) {
    *out << "{remaining " << figures.remainingGb << ", total " << figures.totalGb << ", fraction "
         << figures.fraction << ", " << figures.percent << "%, low " << figures.low << "}";
}

namespace {

TEST(QuotaFigures, TotalIsUsedPlusRemainingRaisedToTheAllocation) {
    struct Case {
        ResidentialData data;
        QuotaFigures expected;
    };
    const std::vector<Case> cases = {
        // allocated, used, remaining
        {{true, 10, 2, 3}, {3, 10, 0.3, 30, false}},
        {{true, 4, 2, 3}, {3, 5, 0.6, 60, false}},
        {{false, 0, 0, 0}, {0, 0, 0, 0, false}},
        {{true, 0, 0, 0}, {0, 0, 0, 0, true}},
        // Remaining above the total the allocation claims cannot pass 100 %.
        {{true, 1, -4, 6}, {6, 2, 1, 100, false}},
        {{true, 10, 11, -1}, {-1, 10, 0, 0, true}},
        // Halves of a percent go up.
        {{true, 200, 199, 1}, {1, 200, 0.005, 1, false}},
        {{true, 3, 2, 1}, {1, 3, 1.0 / 3, 33, false}},
    };
    for (const auto& c : cases) {
        const QuotaFigures figures = quotaFigures(c.data);
        EXPECT_DOUBLE_EQ(figures.remainingGb, c.expected.remainingGb)
            << ::testing::PrintToString(c.data);
        EXPECT_DOUBLE_EQ(figures.totalGb, c.expected.totalGb) << ::testing::PrintToString(c.data);
        EXPECT_DOUBLE_EQ(figures.fraction, c.expected.fraction) << ::testing::PrintToString(c.data);
        EXPECT_EQ(figures.percent, c.expected.percent) << ::testing::PrintToString(c.data);
        EXPECT_EQ(figures.low, c.expected.low) << ::testing::PrintToString(c.data);
    }
}

TEST(QuotaFigures, AnEndlessAmountGivesNoShareInsteadOfAnUndefinedOne) {
    const double endless = std::numeric_limits<double>::infinity();
    const QuotaFigures figures = quotaFigures({true, 0, 0, endless});
    EXPECT_EQ(figures.fraction, 0);
    EXPECT_EQ(figures.percent, 0);
}

TEST(QuotaFigures, LowDataNeedsAPurchaseAndAtMostAHundredMegabytes) {
    struct Case {
        bool hasPurchase;
        double remainingGb;
        bool low;
    };
    const std::vector<Case> cases = {
        {true, 0.09765625, true}, {true, 0.0976563, false},    {true, 0.1, false},
        {true, 0, true},          {true, -0.5, true},          {false, 0, false},
        {false, 0.05, false},     {true, std::nan(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLowOnData({c.hasPurchase, 10, 0, c.remainingGb}), c.low)
            << c.hasPurchase << " " << c.remainingGb;
    }
}

TEST(QuotaFigures, ResidentialDataNeedsAPurchaseAndSomethingLeft) {
    struct Case {
        bool hasPurchase;
        double remainingGb;
        bool hasData;
    };
    const std::vector<Case> cases = {
        {true, 0.01, true},          {true, 0, false}, {true, -1, false}, {false, 5, false},
        {true, std::nan(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasResidentialData({c.hasPurchase, 10, 0, c.remainingGb}), c.hasData)
            << c.hasPurchase << " " << c.remainingGb;
    }
}

TEST(QuotaFigures, PillShowsTheRemainingDataWithTwoDecimals) {
    AppAccount account;
    account.residential = {true, 10, 2.5, 7.5};
    EXPECT_EQ(quotaPillText(account), "7.50 GB");
    account.residential.remainingGb = 0.125;
    EXPECT_EQ(quotaPillText(account), "0.13 GB");
    EXPECT_EQ(quotaPillText(std::nullopt), "0.00 GB");
}

TEST(QuotaFigures, CardTurnsCompactBelow380PointsWide) {
    struct Case {
        double width;
        QuotaCardLayout expected;
    };
    const std::vector<Case> cases = {
        {379.5, {true, 64, 14}},
        {380, {false, 80, 14}},
        {0, {true, 64, 14}},
        {1180, {false, 80, 14}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quotaCardLayout(c.width), c.expected) << c.width;
    }
    EXPECT_EQ(ringPercentFontSize(84), 16);
    EXPECT_EQ(ringPercentFontSize(83.9), 14);
}

} // namespace
} // namespace velmora
