#include "ui/texts/settings_texts.h"

#include "ui/texts/text_format.h"

namespace velmora {

const QList<PreferenceOption>& protocolOptions() {
    static const QList<PreferenceOption> options = {
        {QStringLiteral("socks5"), QStringLiteral("SOCKS5")},
        {QStringLiteral("http"), QStringLiteral("HTTP")},
        {QStringLiteral("https"), QStringLiteral("HTTPS")},
    };
    return options;
}

const QList<PreferenceOption>& rotationOptions() {
    static const QList<PreferenceOption> options = {
        {QStringLiteral("sticky"), QStringLiteral("Sticky session")},
        {QStringLiteral("rotating"), QStringLiteral("Rotating IP")},
    };
    return options;
}

const QList<PreferenceOption>& stickyDurationOptions() {
    static const QList<PreferenceOption> options = {
        {QStringLiteral("10m"), QStringLiteral("10 minutes")},
        {QStringLiteral("30m"), QStringLiteral("30 minutes")},
        {QStringLiteral("1h"), QStringLiteral("1 hour")},
        {QStringLiteral("2h"), QStringLiteral("2 hours")},
        {QStringLiteral("6h"), QStringLiteral("6 hours")},
        {QStringLiteral("12h"), QStringLiteral("12 hours")},
        {QStringLiteral("1d"), QStringLiteral("1 day")},
        {QStringLiteral("3d"), QStringLiteral("3 days")},
        {QStringLiteral("7d"), QStringLiteral("7 days")},
    };
    return options;
}

QString optionLabel(const QList<PreferenceOption>& options, const QString& value) {
    for (const PreferenceOption& option : options) {
        if (option.value == value) {
            return option.label;
        }
    }
    return QStringLiteral("Choose an option");
}

bool offersStickyDuration(const QString& rotation) {
    return rotation == QStringLiteral("sticky");
}

QString walletBalanceText(const std::optional<AppAccount>& account) {
    return u'$' + fixedText(account ? account->walletBalance : 0, 2);
}

QString webRtcSubtitle(bool protectionOn, bool appliedHere) {
    if (!appliedHere) {
        return QStringLiteral(
            "Not available on this system: Velmora applies WebRTC protection on macOS only.");
    }
    return protectionOn ? QStringLiteral("Enabled by default for Chrome sessions")
                        : QStringLiteral("Disabled; Chrome may expose the direct IP");
}

} // namespace velmora
