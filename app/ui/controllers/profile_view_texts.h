#pragma once

#include "services/proxy_diagnostics.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora {

// Exit-address details in the map form the holder hands out, and back.
ProxyDiagnosticsResult diagnosticsFromMap(const QVariantMap& map);
// The connection details rows as [{label, value}], in the order shown.
QVariantList detailsRowMaps(const ProxyDiagnosticsResult& result);

// The text builders of the profile views for QML. Profiles and exit-address
// details arrive in the map forms the proxy holder hands out.
class ProfileViewTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileTexts)
    QML_SINGLETON

public:
    using QObject::QObject;

    // The regional-indicator flag of a two-letter code; empty for anything else.
    Q_INVOKABLE static QString countryFlag(const QString& code);
    // City, region and country code that are not blank, or "host:port".
    Q_INVOKABLE static QString place(const QVariantMap& profile);
    Q_INVOKABLE static QString protocolLine(const QString& protocol, bool paused);
    Q_INVOKABLE static QString activeStatusLine(const QString& protocol, bool paused);
    Q_INVOKABLE static QString deleteQuestion(const QString& profileName);
    // {text, tone ("paused", "active" or "offline"), lit}.
    Q_INVOKABLE static QVariantMap statusPill(bool isConnected, bool isConnecting, bool isPaused);
    // [{label, value}] of the connection details sheet, in the order shown.
    Q_INVOKABLE static QVariantList detailsRows(const QVariantMap& result);
};

} // namespace velmora
