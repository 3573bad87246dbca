#pragma once

#include "models/app_account.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A stored value of a connection default and the label shown for it.
struct PreferenceOption {
    QString value;
    QString label;

    bool operator==(const PreferenceOption&) const = default;
};

// The choices of each connection default, in the order offered.
const QList<PreferenceOption>& protocolOptions();
const QList<PreferenceOption>& rotationOptions();
const QList<PreferenceOption>& stickyDurationOptions();

// The label of the option holding `value`; "Choose an option" when none does.
QString optionLabel(const QList<PreferenceOption>& options, const QString& value);

// The sticky duration is a choice only while sessions are sticky.
bool offersStickyDuration(const QString& rotation);

// "$12.50"; "$0.00" without an account.
QString walletBalanceText(const std::optional<AppAccount>& account);

// The WebRTC switch's subtitle for its position, or why it cannot be used when the
// host cannot apply the protection.
QString webRtcSubtitle(bool protectionOn, bool appliedHere);

} // namespace velmora
