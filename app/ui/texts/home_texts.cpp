/*
 * Supplies the home window's section list and account texts. shownSection takes its clamp range
 * from homeSections(true), so adding or removing a signed-in section changes the valid indices
 * without other edits. The name and the initial both start from accountDisplayName, so a
 * blank-named account's avatar letter comes from the default name.
 */
#include "ui/texts/home_texts.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace velmora {

namespace {

const QString kDefaultAccountName = QStringLiteral("Velmora user");

// What a user sees as one character: a letter with its accents, an emoji.
QString firstCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // When no boundary past 0 is found, as for empty text, the first code unit is taken instead;
    // left(1) of empty text is empty.
    return end > 0 ? text.left(end) : text.left(1);
}

} // namespace

QList<HomeSection> homeSections(bool signedIn) {
    const QString connections = QStringLiteral("Connections");
    const QString homeIcon = QStringLiteral("assets/images/home.svg");
    if (!signedIn) {
        return {{connections, homeIcon, QStringLiteral("Manual proxies"),
                 QStringLiteral("Connect with your own proxy profile.")}};
    }
    return {
        {connections, homeIcon, QStringLiteral("Proxy connections"),
         QStringLiteral("Connect and manage your proxy access.")},
        {QStringLiteral("History"), QStringLiteral("assets/images/history.svg"),
         QStringLiteral("Usage history"),
         QStringLiteral("Review recent residential data sessions.")},
        {QStringLiteral("Settings"), QStringLiteral("assets/images/settings.svg"),
         QStringLiteral("Settings"), QStringLiteral("Manage account and connection defaults.")},
    };
}

int shownSection(int selected, bool signedIn) {
    if (!signedIn) {
        return 0;
    }
    // With three sections, a selection of 5 becomes 2 and -1 becomes 0.
    return std::clamp(selected, 0, static_cast<int>(homeSections(true).size()) - 1);
}

QString accountDisplayName(const std::optional<AppAccount>& account) {
    if (!account || account->name.trimmed().isEmpty()) {
        return kDefaultAccountName;
    }
    // A name that is not blank is returned untrimmed, as stored.
    return account->name;
}

QString accountInitial(const std::optional<AppAccount>& account) {
    // No account gives "V" from the default name; "  ada" gives "A".
    return firstCharacter(accountDisplayName(account).trimmed()).toUpper();
}

} // namespace velmora
