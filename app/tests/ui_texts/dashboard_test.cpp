/*
 * Table tests for the dashboard's text and layout functions, each a pure function checked against
 * fixed values. They cover the greeting built from the account name, the sign-in prompt for a
 * proxy kind, the refusal message for a connection action under a given guard state, and the sizes
 * and positions of dialogs for a window size.
 */
#include "qt_printers.h"
#include "ui/texts/dashboard_layout.h"
#include "ui/texts/dashboard_texts.h"
#include "ui_text_helpers.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace velmora {
namespace {

using testing::accountNamed;

TEST(Greeting, WelcomesWithTheFirstWordOfTheName) {
    struct Case {
        bool manualOnly;
        std::optional<AppAccount> account;
        QString expected;
    };
    // The greeting takes the first word after skipping leading spaces or tabs. No account or a
    // blank name gives "there", and manual-only mode ignores the account.
    const std::vector<Case> cases = {
        {false, accountNamed("Ann Lee"), "Welcome back, Ann"},
        {false, accountNamed("Madonna"), "Welcome back, Madonna"},
        {false, accountNamed("  Ann  Lee"), "Welcome back, Ann"},
        {false, accountNamed("Ann\tLee"), "Welcome back, Ann"},
        {false, std::nullopt, "Welcome back, there"},
        {false, accountNamed("   "), "Welcome back, there"},
        {true, accountNamed("Ann Lee"), "Manual proxy workspace"},
        {true, std::nullopt, "Manual proxy workspace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(greeting(c.manualOnly, c.account), c.expected) << c.expected.toStdString();
    }
}

TEST(AccountRequiredText, EndsWithTheKindOfProxyAndAFullStop) {
    EXPECT_EQ(accountRequiredText("Residential proxies"),
              "Sign in to access your purchased Residential proxies.");
    EXPECT_EQ(accountRequiredText("Static Lease proxies"),
              "Sign in to access your purchased Static Lease proxies.");
}

TEST(RefusalMessage, AllowsOneConnectionAtATime) {
    const QString residential = "Disconnect the residential proxy before starting another one.";
    const QString profile = "Disconnect the active proxy before starting another one.";
    const QString noCountry = "Choose a residential location before connecting.";
    using A = DashboardAction;
    // Plain values in the table: GCC 12 at -O2 warns falsely about optional<QString>
    // members copied out of an initializer list.
    struct Guard {
        bool residentialInForce;
        const char* activeProfileId; // none when null
        bool hasSelectedCountry;
    };
    struct Case {
        Guard state;
        DashboardAction action;
        QString profileId;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        // Profiles: a residential connection blocks even disconnecting a profile.
        {{true, nullptr, true}, A::ToggleProfile, "p1", residential},
        {{true, "p1", true}, A::ToggleProfile, "p1", residential},
        {{false, "p1", true}, A::ToggleProfile, "p1", std::nullopt},
        {{false, "p1", true}, A::ToggleProfile, "p2", profile},
        {{false, nullptr, false}, A::ToggleProfile, "p2", std::nullopt},
        // Residential: an active profile first, then the missing country.
        {{false, "p1", false}, A::ConnectResidential, {}, profile},
        {{false, nullptr, false}, A::ConnectResidential, {}, noCountry},
        {{false, nullptr, true}, A::ConnectResidential, {}, std::nullopt},
        // A recent connection brings its own country.
        {{false, "p1", false}, A::ConnectRecent, {}, profile},
        {{false, nullptr, false}, A::ConnectRecent, {}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ConnectionGuardState state;
        state.residentialInForce = c.state.residentialInForce;
        // A null id leaves activeProfileId unset.
        if (c.state.activeProfileId) {
            state.activeProfileId = QString(c.state.activeProfileId);
        }
        state.hasSelectedCountry = c.state.hasSelectedCountry;
        EXPECT_EQ(refusalMessage(state, c.action, c.profileId), c.expected) << "case " << i;
    }
}

TEST(DialogPlacement, A900By800WindowGivesACompactPickerAndABoundedSheet) {
    const QSizeF window(900, 800);
    // Width 900 leaves 642 for dialogs; 642 is under 760, so the picker is compact at 620 by 560.
    // The sheet's height is 800 − 64 = 736.
    EXPECT_EQ(dialogAvailableWidth(window.width()), 642);
    EXPECT_EQ(detailsSheetMaxSize(window), QSizeF(560, 736));
    EXPECT_EQ(locationPickerSize(window), (LocationPickerSize{true, {620, 560}}));
}

TEST(DialogPlacement, SizesFollowTheWindow) {
    struct Case {
        QSizeF window;
        QSizeF detailsMax;
        LocationPickerSize picker;
    };
    // Available width is the window width minus 258, so 1018 gives exactly 760 and 1017 gives 759.
    // The sheet is at most 560 wide and the window height minus 64 tall. The full picker is capped
    // at 720 by 700, and the compact one at 620 by 560 or the space left.
    const std::vector<Case> cases = {
        // The picker is full size from 760 of width left and 720 of height on.
        {{1018, 720}, {560, 656}, {false, {720, 656}}},
        {{1017, 720}, {560, 656}, {true, {620, 560}}},
        {{1018, 719}, {560, 655}, {true, {620, 560}}},
        {{1400, 1000}, {560, 936}, {false, {720, 700}}},
        // Small windows keep 320 by 360 at least.
        {{500, 300}, {320, 360}, {true, {320, 360}}},
        {{700, 600}, {442, 536}, {true, {442, 536}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detailsSheetMaxSize(c.window), c.detailsMax)
            << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(locationPickerSize(c.window), c.picker)
            << c.window.width() << "x" << c.window.height();
    }
}

TEST(DialogPlacement, DialogsSitAgainstTheRightEdgeBesideTheSidebar) {
    const QSizeF window(900, 800);
    // The band starts at x 242 and is 642 wide, ending 16 short of the right edge, with 24 above
    // and below.
    EXPECT_EQ(dialogBand(window), QRectF(242, 24, 642, 752));
    // A 620 by 560 dialog is right-aligned in the band, x = 242 + 642 − 620 = 264, and centred
    // vertically, y = 24 + (752 − 560) / 2 = 120; a band-sized dialog sits at the band's origin.
    EXPECT_EQ(dialogPosition(window, {620, 560}), QPointF(264, 120));
    EXPECT_EQ(dialogPosition(window, {642, 752}), QPointF(242, 24));
}

} // namespace
} // namespace velmora
