#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The home window's text builders and sizes for its views: the flag of a
// country code, the quota card's sizes for its width and the label of a
// connection default's value.
class HomeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The two regional-indicator symbols of a country code; empty when it is none.
    Q_INVOKABLE static QString countryFlag(const QString& code);
    // {compact, ringDiameter, percentFontSize} of a quota card `width` points wide.
    Q_INVOKABLE static QVariantMap quotaCardLayout(double width);
    // The percent text size of a ring `diameter` points wide.
    Q_INVOKABLE static double ringPercentFontSize(double diameter);
    // The label of the option ({value, label} maps) holding `value`, else "Choose an option".
    Q_INVOKABLE static QString optionLabel(const QVariantList& options, const QString& value);
};

} // namespace velmora
