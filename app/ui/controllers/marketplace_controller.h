#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora {

class AppContext;

// The in-app marketplace page: which address it loads (a one-time sign-in link
// when it was given one), the loading flag, and the red bar for failed loads.
// The address is never logged.
class MarketplaceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The route's argument map: "token" (the e-mail address) and "ssoToken".
    Q_PROPERTY(
        QVariant routeArgument READ routeArgument WRITE setRouteArgument NOTIFY addressChanged)
    // The page to load.
    Q_PROPERTY(QUrl address READ address NOTIFY addressChanged)
    // A page is loading.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit MarketplaceController(QObject* parent = nullptr);

    // The web origin followed by /magic-login with the percent-encoded e-mail
    // and the one-time token when there is a token, else by /marketplace.
    static QString marketplaceAddress(const QString& webOrigin, const QString& token,
                                      const std::optional<QString>& ssoToken);

    QVariant routeArgument() const { return routeArgument_; }
    void setRouteArgument(const QVariant& argument);
    QUrl address() const;
    bool loading() const { return loading_; }

    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadFinished();
    // A page or resource failed to load: the description (without markup) goes
    // to the log and, prefixed with "Failed to load: ", to the red bar.
    Q_INVOKABLE void loadFailed(const QString& rawDescription);

Q_SIGNALS:
    void addressChanged();
    void loadingChanged();

private:
    void setLoading(bool loading);

    QPointer<AppContext> context_;
    QVariant routeArgument_;
    bool loading_ = true;
};

} // namespace velmora
