/*
 * Formats the texts of a usage history card (amount used, country, place and date) and joins them
 * into one spoken sentence. sessionCardTexts calls each formatter once and builds the spoken text
 * from their results, so changing any formatter also changes what a screen reader says.
 */
#include "ui/texts/history_texts.h"

#include "ui/texts/text_format.h"

#include <array>

namespace velmora {

namespace {

constexpr double kMegabytesPerGigabyte = 1024;
constexpr double kWholeMegabytesFrom = 10;

// English month names whatever the system's language: the app's texts are English.
const std::array<QString, 12> kMonthNames = {
    QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
};

// Codes are trimmed and capitalised on both sides, so " us" matches a catalogue "US". When codes
// repeat, the first matching country wins.
std::optional<QString> catalogueName(const QString& countryCode,
                                     const QList<CountryOption>& countries) {
    const QString code = countryCode.trimmed().toUpper();
    // A blank code would otherwise match a catalogue country that has no code.
    if (code.isEmpty()) {
        return std::nullopt;
    }
    for (const CountryOption& country : countries) {
        if (country.countryCode.trimmed().toUpper() == code) {
            return country.country;
        }
    }
    return std::nullopt;
}

} // namespace

QString usedAmountText(double gigabytes) {
    const double megabytes = gigabytes * kMegabytesPerGigabyte;
    // The negated comparison sends NaN, zero and negatives alike to "0 MB".
    if (!(megabytes > 0)) {
        return QStringLiteral("0 MB");
    }
    // 0.005 GB is 5.12 MB and keeps two decimals; 0.01 GB is 10.24 MB and is shown with none.
    const int decimals = megabytes >= kWholeMegabytesFrom ? 0 : 2;
    return fixedText(megabytes, decimals) + QStringLiteral(" MB");
}

QString sessionCountryName(const QString& countryCode, const QList<CountryOption>& countries) {
    // A code not in the catalogue is kept as given, untrimmed; only a blank result becomes the
    // placeholder.
    const QString name = catalogueName(countryCode, countries).value_or(countryCode);
    return name.trimmed().isEmpty() ? QStringLiteral("Unknown country") : name;
}

QString sessionLocationLine(const QString& city, const QString& region) {
    return joinNonBlank({city, region});
}

QString sessionDateLine(const std::optional<QDateTime>& recordedAt) {
    if (!recordedAt || !recordedAt->isValid()) {
        return {};
    }
    // month() runs 1 to 12 for a valid date, so subtracting one keeps the index inside the twelve
    // names.
    const QDate date = recordedAt->date();
    // The year is padded with zeros to four digits, so year 987 reads "0987".
    return QStringLiteral("%1 %2, %3")
        .arg(kMonthNames[date.month() - 1])
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

SessionCardTexts sessionCardTexts(const UsageSession& session,
                                  const QList<CountryOption>& countries) {
    SessionCardTexts texts{
        .countryCode = session.targetCountry,
        .countryName = sessionCountryName(session.targetCountry, countries),
        .locationLine = sessionLocationLine(session.targetCity, session.targetRegion),
        .dateLine = sessionDateLine(session.recordedAt),
        .usedAmount = usedAmountText(session.usageDeltaGb),
        .spokenText = {},
    };
    // The country name is never blank, so the spoken text always opens with "Session in" and a
    // place.
    const QString place = joinNonBlank({texts.locationLine, texts.countryName});
    texts.spokenText = joinNonBlank({QStringLiteral("Session in ") + place, texts.dateLine,
                                     texts.usedAmount + QStringLiteral(" used")});
    return texts;
}

} // namespace velmora
