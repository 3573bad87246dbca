#pragma once

#include "providers/proxy_provider.h"
#include "services/proxy_diagnostics.h"
#include "ui/texts/connection_details_texts.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmora {

// The exit-address details a host hands the details sheet: the holder's
// ExitDetails, or the stored-form map (ip, country, city, region, isp, speed) the
// dialog arguments carry. Nothing when neither names an address.
std::optional<ProxyDiagnosticsResult> exitDetailsFrom(const QVariant& given);

// How a status pill looks, in the words of the QML theme.
struct StatusPillView {
    Q_GADGET
    QML_VALUE_TYPE(statusPillView)
    Q_PROPERTY(QString text MEMBER text)
    // "paused", "active" or "offline".
    Q_PROPERTY(QString tone MEMBER tone)
    // Border and text take the tone's colour.
    Q_PROPERTY(bool lit MEMBER lit)

public:
    QString text;
    QString tone;
    bool lit = false;
};

// The holder's rows and details, and the details sheet's lines, as QML value types.
struct ProfileSummaryForQml {
    Q_GADGET
    QML_FOREIGN(velmora::ProfileSummary)
    QML_VALUE_TYPE(profileSummary)
};
struct ProfileSummaryListForQml {
    Q_GADGET
    QML_FOREIGN(QList<velmora::ProfileSummary>)
    QML_ANONYMOUS
    QML_SEQUENTIAL_CONTAINER(velmora::ProfileSummary)
};
struct ExitDetailsForQml {
    Q_GADGET
    QML_FOREIGN(velmora::ExitDetails)
    QML_VALUE_TYPE(exitDetails)
};
struct InfoRowTextForQml {
    Q_GADGET
    QML_FOREIGN(velmora::InfoRowText)
    QML_VALUE_TYPE(infoRowText)
};
struct InfoRowTextListForQml {
    Q_GADGET
    QML_FOREIGN(QList<velmora::InfoRowText>)
    QML_ANONYMOUS
    QML_SEQUENTIAL_CONTAINER(velmora::InfoRowText)
};

// The text builders of the profile views for QML.
class ProfileViewTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileTexts)
    QML_SINGLETON

public:
    // What a button of a profile row does (ProfileAction).
    enum Action { Connect, Disconnect, Edit, Delete };
    Q_ENUM(Action)

    using QObject::QObject;

    // The regional-indicator flag of a two-letter code; empty for anything else.
    Q_INVOKABLE static QString countryFlag(const QString& code);
    Q_INVOKABLE static QString protocolLine(const QString& protocol, bool paused);
    Q_INVOKABLE static QString activeStatusLine(const QString& protocol, bool paused);
    Q_INVOKABLE static QString deleteQuestion(const QString& profileName);
    // The accessible name of a row's button: "Connect Office proxy".
    Q_INVOKABLE static QString actionName(velmora::ProfileViewTexts::Action action,
                                          const QString& profileName);
    Q_INVOKABLE static velmora::StatusPillView statusPill(bool isConnected, bool isConnecting,
                                                          bool isPaused);
    // A profile in its stored JSON form as the views show it, for hosts that keep
    // their profiles in that form.
    Q_INVOKABLE static velmora::ProfileSummary summaryOf(const QVariantMap& storedForm);
};

} // namespace velmora
