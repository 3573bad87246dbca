#pragma once

#include "ui/controllers/home_format.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The settings section: the account with its wallet, the connection defaults,
// WebRTC protection and the information pages. It keeps nothing of its own:
// every value is read from the holders and the host's capabilities at each
// notification.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The account name ("Velmora user" without one) and e-mail address.
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // "$" and the wallet balance with two decimals.
    Q_PROPERTY(QString walletBalance READ walletBalance NOTIFY changed)
    // The connection defaults as stored.
    Q_PROPERTY(QString protocol READ protocol NOTIFY changed)
    Q_PROPERTY(QString rotation READ rotation NOTIFY changed)
    Q_PROPERTY(QString stickyLifetime READ stickyLifetime NOTIFY changed)
    // The label of each stored default; "Choose an option" when it matches no choice.
    Q_PROPERTY(QString protocolLabel READ protocolLabel NOTIFY changed)
    Q_PROPERTY(QString rotationLabel READ rotationLabel NOTIFY changed)
    Q_PROPERTY(QString stickyLifetimeLabel READ stickyLifetimeLabel NOTIFY changed)
    // The sticky duration is offered: the rotation is "sticky".
    Q_PROPERTY(bool offersStickyDuration READ offersStickyDuration NOTIFY changed)
    // The option tables in the order offered.
    Q_PROPERTY(QList<velmora::PreferenceChoice> protocolOptions READ protocolOptions CONSTANT)
    Q_PROPERTY(QList<velmora::PreferenceChoice> rotationOptions READ rotationOptions CONSTANT)
    Q_PROPERTY(
        QList<velmora::PreferenceChoice> stickyDurationOptions READ stickyDurationOptions CONSTANT)
    // WebRTC leak protection as stored, and the switch's subtitle for it.
    Q_PROPERTY(bool webRtcProtection READ webRtcProtection NOTIFY changed)
    Q_PROPERTY(QString webRtcSubtitle READ webRtcSubtitle NOTIFY changed)
    // The host has said it can apply WebRTC protection: the switch can be used.
    Q_PROPERTY(bool webRtcAvailable READ webRtcAvailable NOTIFY changed)

public:
    static inline const QString kWalletPath = QStringLiteral("/wallet");

    explicit SettingsController(QObject* parent = nullptr);

    QString accountName() const;
    QString email() const;
    QString walletBalance() const;
    QString protocol() const;
    QString rotation() const;
    QString stickyLifetime() const;
    QString protocolLabel() const;
    QString rotationLabel() const;
    QString stickyLifetimeLabel() const;
    bool offersStickyDuration() const;
    static QList<PreferenceChoice> protocolOptions();
    static QList<PreferenceChoice> rotationOptions();
    static QList<PreferenceChoice> stickyDurationOptions();
    bool webRtcProtection() const;
    QString webRtcSubtitle() const;
    bool webRtcAvailable() const;

    // A picked value of a choice field ("protocol", "rotation" or "stickyLifetime")
    // goes to its setter, even when it is the current one.
    Q_INVOKABLE void choose(const QString& field, const QString& value);
    // Stored only while the switch can be used.
    Q_INVOKABLE void setWebRtcProtection(bool enabled);
    Q_INVOKABLE void addFunds();
    // "/about", "/privacy" or "/terms"; anything else opens nothing.
    Q_INVOKABLE void openInformationPage(const QString& path);

    QCoro::Task<> addWalletFunds();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppContext> context_;
};

} // namespace velmora
