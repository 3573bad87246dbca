#include "ui/controllers/home_format.h"

#include "ui/texts/country_flag.h"
#include "ui/texts/quota_figures.h"
#include "ui/texts/settings_texts.h"

namespace velmora {

QString HomeFormat::countryFlag(const QString& code) {
    return velmora::countryFlag(code);
}

QVariantMap HomeFormat::quotaCardLayout(double width) {
    const QuotaCardLayout layout = velmora::quotaCardLayout(width);
    return {{QStringLiteral("compact"), layout.compact},
            {QStringLiteral("ringDiameter"), layout.ringDiameter},
            {QStringLiteral("percentFontSize"), layout.percentFontSize}};
}

double HomeFormat::ringPercentFontSize(double diameter) {
    return velmora::ringPercentFontSize(diameter);
}

QString HomeFormat::optionLabel(const QVariantList& options, const QString& value) {
    QList<PreferenceOption> table;
    for (const QVariant& option : options) {
        const QVariantMap map = option.toMap();
        table.append({map.value(QStringLiteral("value")).toString(),
                      map.value(QStringLiteral("label")).toString()});
    }
    return velmora::optionLabel(table, value);
}

} // namespace velmora
