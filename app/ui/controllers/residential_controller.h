#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// One recent connection as its tile shows it.
struct RecentTile {
    Q_GADGET
    QML_VALUE_TYPE(recentTile)
    Q_PROPERTY(QString countryCode MEMBER countryCode)
    Q_PROPERTY(QString countryName MEMBER countryName)
    Q_PROPERTY(QString subtitle MEMBER subtitle)

public:
    QString countryCode;
    QString countryName;
    QString subtitle;

    bool operator==(const RecentTile&) const = default;
};

// What the residential panel shows, worked out from the residential holder and
// the signed-in account on every notification.
class ResidentialController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A manual or static proxy is in force (set by the dashboard).
    Q_PROPERTY(bool profileActive READ profileActive WRITE setProfileActive NOTIFY changed)
    // The account has bought residential data and some of it remains.
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    // A country is chosen.
    Q_PROPERTY(bool hasCountry READ hasCountry NOTIFY changed)
    // A residential connection is in force.
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    // A connect or disconnect runs.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The native connection reports the paused phase.
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    // Data, a country, no profile in force and nothing running.
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
    // The catalogue is still being loaded and nothing of it is here yet.
    Q_PROPERTY(bool catalogueLoading READ catalogueLoading NOTIFY changed)
    // The chosen country's code, for its flag.
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    // "Paused", "Connected", "Proxy connecting..." or "Ready to connect".
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    // The chosen place in words, or the prompt to choose one.
    Q_PROPERTY(QString targetLine READ targetLine NOTIFY changed)
    // The location row's title.
    Q_PROPERTY(QString selectorTitle READ selectorTitle NOTIFY changed)
    // The location row's subtitle.
    Q_PROPERTY(QString selectorSubtitle READ selectorSubtitle NOTIFY changed)
    // Up to three recent connections, the latest first.
    Q_PROPERTY(QList<velmora::RecentTile> recentTiles READ recentTiles NOTIFY changed)
    // The panel's heading: what the connection changes on this system.
    Q_PROPERTY(QString systemProxyLabel READ systemProxyLabel NOTIFY changed)

public:
    explicit ResidentialController(QObject* parent = nullptr);

    bool profileActive() const { return profileActive_; }
    void setProfileActive(bool active);
    bool hasData() const;
    bool hasCountry() const;
    bool connected() const;
    bool busy() const;
    bool paused() const;
    bool canConnect() const;
    bool catalogueLoading() const;
    QString countryCode() const;
    QString statusTitle() const;
    QString targetLine() const;
    QString selectorTitle() const;
    QString selectorSubtitle() const;
    QList<RecentTile> recentTiles() const;
    QString systemProxyLabel() const;

    // The "Disconnect" button.
    Q_INVOKABLE void disconnect();
    // Its flow, for tests: a disconnect that fails is told in the message bar.
    QCoro::Task<> doDisconnect();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppContext> context_;
    bool profileActive_ = false;
};

} // namespace velmora
