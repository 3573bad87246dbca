#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The signed-in account's residential data as the quota pill and the quota card
// show it; follows every change of the session holder.
class HomeQuota : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Remaining data with two decimals, without the unit ("0.00" without an account).
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    // The pill's text: the remaining data followed by " GB".
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    // The total with two decimals, without the unit.
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    // Nothing was ever allocated: the total shows in red.
    Q_PROPERTY(bool totalIsZero READ totalIsZero NOTIFY changed)
    // Share of the total still remaining, 0..1.
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    // The fraction in whole percent.
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    // A purchase exists and at most 100 MB remain.
    Q_PROPERTY(bool low READ low NOTIFY changed)
    // The card's figures and ring in one sentence, for screen readers.
    Q_PROPERTY(QString spokenText READ spokenText NOTIFY changed)
    // The account has bought residential data.
    Q_PROPERTY(bool hasPurchase READ hasPurchase NOTIFY changed)

public:
    explicit HomeQuota(QObject* parent = nullptr);

    QString remainingText() const;
    QString pillText() const;
    QString totalText() const;
    bool totalIsZero() const;
    double fraction() const;
    int percent() const;
    bool low() const;
    bool hasPurchase() const;
    QString spokenText() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<AppContext> context_;
};

} // namespace velmora
