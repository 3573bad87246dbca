#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// AppTheme.darkTheme for QML: the named colours, the font family and the
// control metrics of the theme, which the Theme singleton gives their names.
class ThemeBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
    // The dark theme as a map of named values.
    Q_PROPERTY(QVariantMap darkTheme READ darkTheme CONSTANT)

public:
    using QObject::QObject;

    static QVariantMap darkTheme();
};

} // namespace velmora
