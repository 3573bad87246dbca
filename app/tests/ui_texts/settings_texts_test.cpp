#include "qt_printers.h"
#include "ui/texts/settings_texts.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(OptionLabel, ShowsTheLabelOfTheStoredValueOrAsksForAChoice) {
    struct Case {
        const QList<PreferenceOption>& options;
        QString value;
        QString expected;
    };
    const std::vector<Case> cases = {
        {protocolOptions(), "socks5", "SOCKS5"},
        {protocolOptions(), "https", "HTTPS"},
        {protocolOptions(), "SOCKS5", "Choose an option"},
        {rotationOptions(), "rotating", "Rotating IP"},
        {rotationOptions(), "", "Choose an option"},
        {stickyDurationOptions(), "1d", "1 day"},
        {stickyDurationOptions(), "7d", "7 days"},
        {stickyDurationOptions(), "48h", "Choose an option"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(optionLabel(c.options, c.value), c.expected) << c.value.toStdString();
    }
}

TEST(Settings, StickyDurationIsOfferedOnlyForStickySessions) {
    EXPECT_TRUE(offersStickyDuration("sticky"));
    EXPECT_FALSE(offersStickyDuration("rotating"));
    EXPECT_FALSE(offersStickyDuration("Sticky"));
}

TEST(Settings, WalletBalanceHasTwoDecimals) {
    AppAccount account;
    account.walletBalance = 12.5;
    EXPECT_EQ(walletBalanceText(account), "$12.50");
    account.walletBalance = 0.125;
    EXPECT_EQ(walletBalanceText(account), "$0.13");
    EXPECT_EQ(walletBalanceText(std::nullopt), "$0.00");
}

} // namespace
} // namespace velmora
