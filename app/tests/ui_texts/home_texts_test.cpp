#include "qt_printers.h"
#include "ui/texts/home_texts.h"
#include "ui_text_helpers.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora {
namespace {

using testing::accountNamed;

TEST(HomeSections, WithoutAnAccountOnlyTheManualWorkspaceIsOffered) {
    const QList<HomeSection> sections = homeSections(false);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].label, "Connections");
    EXPECT_EQ(sections[0].title, "Manual proxies");
    EXPECT_EQ(sections[0].subtitle, "Connect with your own proxy profile.");
}

TEST(HomeSections, SignedInOffersConnectionsHistoryAndSettingsInThatOrder) {
    const QList<HomeSection> sections = homeSections(true);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].label, "Connections");
    EXPECT_EQ(sections[0].title, "Proxy connections");
    EXPECT_EQ(sections[1].label, "History");
    EXPECT_EQ(sections[1].title, "Usage history");
    EXPECT_EQ(sections[1].subtitle, "Review recent residential data sessions.");
    EXPECT_EQ(sections[2].label, "Settings");
    EXPECT_EQ(sections[2].iconAsset, "assets/images/settings.svg");
}

TEST(HomeSections, TheShownSectionStaysWithinTheOfferedOnes) {
    struct Case {
        int selected;
        bool signedIn;
        int shown;
    };
    const std::vector<Case> cases = {
        {0, true, 0},  {1, true, 1},  {2, true, 2},  {3, true, 2},
        {-1, true, 0}, {2, false, 0}, {1, false, 0}, {0, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownSection(c.selected, c.signedIn), c.shown) << c.selected << " " << c.signedIn;
    }
}

TEST(AccountTexts, NameAndInitialFallBackToTheDefaultAccountName) {
    struct Case {
        std::optional<AppAccount> account;
        QString name;
        QString initial;
    };
    const std::vector<Case> cases = {
        {accountNamed("ann Lee"), "ann Lee", "A"},
        {accountNamed("  bob  "), "  bob  ", "B"},
        {accountNamed("   "), "Velmora user", "V"},
        {accountNamed(""), "Velmora user", "V"},
        {std::nullopt, "Velmora user", "V"},
        {accountNamed(QStringLiteral("élodie")), QStringLiteral("élodie"), QStringLiteral("É")},
        // A decomposed accent and an emoji stay whole rather than being cut in half.
        {accountNamed(QStringLiteral("e\u0301mile")), QStringLiteral("e\u0301mile"),
         QStringLiteral("E\u0301")},
        {accountNamed(QString::fromUcs4(U"\U0001F600 Sam")), QString::fromUcs4(U"\U0001F600 Sam"),
         QString::fromUcs4(U"\U0001F600")},
    };
    for (const auto& c : cases) {
        const std::string label = c.account ? '"' + c.account->name.toStdString() + '"' : "none";
        EXPECT_EQ(accountDisplayName(c.account), c.name) << label;
        EXPECT_EQ(accountInitial(c.account), c.initial) << label;
    }
}

} // namespace
} // namespace velmora
