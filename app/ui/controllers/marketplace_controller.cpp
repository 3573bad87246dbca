/*
 * Builds the marketplace page's address from the route argument and the settings' web origin. It
 * keeps the loading flag the web view reports, and turns load failures into a log line and the
 * message bar. address() is computed again on each read, and setRouteArgument announces the change
 * through addressChanged.
 */
#include "ui/controllers/marketplace_controller.h"

#include "ui/app_context.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QVariantMap>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcWeb, "velmora.web", QtWarningMsg)

// What a URI component keeps unencoded besides letters and digits (the
// JavaScript encodeURIComponent set).
const QByteArray kComponentSafe = QByteArrayLiteral("-_.!~*'()");

} // namespace

MarketplaceController::MarketplaceController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {}

QString MarketplaceController::marketplaceAddress(const QString& webOrigin, const QString& token,
                                                  const std::optional<QString>& ssoToken) {
    if (!ssoToken) {
        return webOrigin + QStringLiteral("/marketplace");
    }
    const QString email = QString::fromLatin1(QUrl::toPercentEncoding(token, kComponentSafe));
    return webOrigin + QStringLiteral("/magic-login?email=") + email + QStringLiteral("&token=") +
           *ssoToken;
}

void MarketplaceController::setRouteArgument(const QVariant& argument) {
    routeArgument_ = argument;
    Q_EMIT addressChanged();
}

QUrl MarketplaceController::address() const {
    if (!context_) {
        return {};
    }
    const QVariantMap arguments = routeArgument_.toMap();
    const QVariant sso = arguments.value(QStringLiteral("ssoToken"));
    // Without an "ssoToken" key the plain /marketplace page is used.
    const std::optional<QString> ssoToken =
        sso.isNull() ? std::nullopt : std::optional(sso.toString());
    return QUrl(marketplaceAddress(context_->settings().webOrigin,
                                   arguments.value(QStringLiteral("token")).toString(), ssoToken));
}

void MarketplaceController::setLoading(bool loading) {
    // loading_ starts true, so the first loadStarted emits nothing.
    if (loading != loading_) {
        loading_ = loading;
        Q_EMIT loadingChanged();
    }
}

void MarketplaceController::loadStarted() {
    setLoading(true);
}

void MarketplaceController::loadFinished() {
    setLoading(false);
}

void MarketplaceController::loadFailed(const QString& rawDescription) {
    // The engine's descriptions can hold markup of its own error page.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    // Tags are stripped and whitespace is collapsed: "<b>Host   not found</b>" becomes "Host not
    // found".
    const QString description = QString(rawDescription).remove(markup).simplified();
    // The page's address may carry a one-time sign-in token.
    QString logged = description;
    // The address is replaced only in the logged copy; the bar shows the description unchanged.
    logged.replace(address().toString(), QStringLiteral("<marketplace page>"));
    qCWarning(lcWeb).noquote() << "WebView error: " + logged;
    if (context_) {
        context_->showMessageBar(QStringLiteral("Failed to load: ") + description);
    }
}

} // namespace velmora
