#pragma once

#include "ui/texts/quota_figures.h"
#include "ui/texts/settings_texts.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// One choice of a connection default as the choice field and its sheet read it.
struct PreferenceChoice : PreferenceOption {
    Q_GADGET
    QML_VALUE_TYPE(preferenceChoice)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString label MEMBER label)

public:
    static QList<PreferenceChoice> listOf(const QList<PreferenceOption>& options);
};

// The quota card's sizes for its width, as the card reads them.
struct QuotaCardSizes : QuotaCardLayout {
    Q_GADGET
    QML_VALUE_TYPE(quotaCardSizes)
    Q_PROPERTY(bool compact MEMBER compact)
    Q_PROPERTY(double ringDiameter MEMBER ringDiameter)
    Q_PROPERTY(double percentFontSize MEMBER percentFontSize)
};

// The home window's text builders and sizes for its views: the flag of a
// country code and the quota card's sizes for its width.
class HomeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The two regional-indicator symbols of a country code; empty when it is none.
    Q_INVOKABLE static QString countryFlag(const QString& code);
    // The sizes of a quota card `width` points wide.
    Q_INVOKABLE static velmora::QuotaCardSizes quotaCardLayout(double width);
    // The percent text size of a ring `diameter` points wide.
    Q_INVOKABLE static double ringPercentFontSize(double diameter);
};

} // namespace velmora
