#pragma once

#include "models/app_account.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// One section of the home window: its sidebar entry and its top bar texts.
struct HomeSection {
    QString label;
    QString iconAsset; // under the app's asset root
    QString title;
    QString subtitle;

    bool operator==(const HomeSection&) const = default;
};

// The sections offered, in sidebar order: three when signed in; without an
// account only the first, as the manual-proxy workspace.
QList<HomeSection> homeSections(bool signedIn);

// The index of the section to show: always 0 without an account, otherwise the
// selected one kept within the offered sections.
int shownSection(int selected, bool signedIn);

// The account's name as shown, "Velmora user" when there is no account or the
// name is blank.
QString accountDisplayName(const std::optional<AppAccount>& account);

// The avatar's letter: the first character of the trimmed display name, in capitals.
QString accountInitial(const std::optional<AppAccount>& account);

} // namespace velmora
