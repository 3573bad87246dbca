/*
 * Forwards QML calls to free functions of the text and quota modules and copies their results into
 * gadget subclasses, so that QML reads them as value types; each of these subclasses adds only
 * property declarations to its base.
 */
#include "ui/controllers/home_format.h"

#include "ui/texts/country_flag.h"

namespace velmora {

QList<PreferenceChoice> PreferenceChoice::listOf(const QList<PreferenceOption>& options) {
    QList<PreferenceChoice> choices;
    for (const PreferenceOption& option : options) {
        PreferenceChoice choice;
        static_cast<PreferenceOption&>(choice) = option;
        choices.append(choice);
    }
    return choices;
}

QString HomeFormat::countryFlag(const QString& code) {
    return velmora::countryFlag(code);
}

QuotaCardSizes HomeFormat::quotaCardLayout(double width) {
    QuotaCardSizes sizes;
    static_cast<QuotaCardLayout&>(sizes) = velmora::quotaCardLayout(width);
    return sizes;
}

double HomeFormat::ringPercentFontSize(double diameter) {
    return velmora::ringPercentFontSize(diameter);
}

} // namespace velmora
