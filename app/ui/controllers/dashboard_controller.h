#pragma once

#include "models/saved_location.h"
#include "platform/dialog_host.h"
#include "providers/proxy_provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora {

class AppContext;
class ProxyProfile;

// The largest size the connection details sheet may take in a window.
struct DetailsSheetLimit {
    Q_GADGET
    QML_VALUE_TYPE(detailsSheetLimit)
    Q_PROPERTY(qreal maxWidth MEMBER maxWidth)
    Q_PROPERTY(qreal maxHeight MEMBER maxHeight)

public:
    qreal maxWidth = 0;
    qreal maxHeight = 0;

    bool operator==(const DetailsSheetLimit&) const = default;
};

// The proxy dashboard: its visible section, the greeting and the active
// profile, and the flows behind its buttons. It keeps two connections from
// running at once, explains the administrator approval before the first
// connect, opens the location picker and, after a connect, the connection
// details. Its dialogs go through its own dialog host, which the dashboard's
// view answers.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Nobody is signed in: only manual proxies are offered.
    Q_PROPERTY(bool accountRequired READ accountRequired WRITE setAccountRequired NOTIFY
                   accountRequiredChanged)
    // The visible section (Section).
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    // The line above everything else.
    Q_PROPERTY(QString greeting READ greeting NOTIFY holdersChanged)
    // The profile whose connection is in force, in the holder's map form; empty
    // when there is none or it is not among the profiles and leases known.
    Q_PROPERTY(velmora::ProfileSummary activeProfile READ activeProfile NOTIFY holdersChanged)
    // There is such a profile.
    Q_PROPERTY(bool hasActiveProfile READ hasActiveProfile NOTIFY holdersChanged)
    // A pull-to-refresh runs.
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY refreshingChanged)
    // The administrator explanation, the location picker and the connection
    // details wait here for the view to answer.
    Q_PROPERTY(velmora::DialogHost* dialogs READ dialogs CONSTANT)

public:
    enum Section { Residential, StaticLease, Manual };
    Q_ENUM(Section)

    static inline const QString kAdminExplainedKey = QStringLiteral("macos_admin_prompt_explained");

    explicit DashboardController(QObject* parent = nullptr);

    bool accountRequired() const { return accountRequired_; }
    // The first setting also chooses the first section.
    void setAccountRequired(bool required);
    int section() const { return section_; }
    void setSection(int section);
    QString greeting() const;
    ProfileSummary activeProfile() const { return findActiveProfile().value_or(ProfileSummary{}); }
    bool hasActiveProfile() const { return findActiveProfile().has_value(); }
    bool isRefreshing() const { return isRefreshing_; }
    DialogHost* dialogs() { return &dialogs_; }

    // The view is on screen for the first time: after this frame, the static
    // leases are fetched once when somebody is signed in.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void toggleProxy(const QString& profileId);
    Q_INVOKABLE void connectResidential();
    Q_INVOKABLE void connectRecentResidential(int index);
    Q_INVOKABLE void chooseResidentialLocation();
    Q_INVOKABLE void openPurchase(const QString& path);
    Q_INVOKABLE void refresh();
    // The account-required panel's "Sign in".
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void showConnectionDetails(bool residential = false);

    // Where the dialogs go in a window of this size: the picker's rectangle, and
    // the largest size of the details sheet.
    Q_INVOKABLE static QRectF pickerPlacement(qreal windowWidth, qreal windowHeight);
    Q_INVOKABLE static velmora::DetailsSheetLimit detailsPlacement(qreal windowWidth,
                                                                   qreal windowHeight);
    // The account-required panel's text for a kind of proxy ("Residential proxies").
    Q_INVOKABLE static QString accountRequiredText(const QString& proxiesLabel);
    // The top left corner of a dialog of that size.
    Q_INVOKABLE static QPointF dialogPosition(qreal windowWidth, qreal windowHeight,
                                              qreal dialogWidth, qreal dialogHeight);

    // The flows behind the invokables; tests await them.
    QCoro::Task<> doToggleProxy(QString profileId);
    QCoro::Task<> doConnectResidential();
    QCoro::Task<> doConnectRecentResidential(RecentConnection recent);
    QCoro::Task<> doChooseResidentialLocation();
    QCoro::Task<bool> confirmMacAdminApproval();
    QCoro::Task<> doShowConnectionDetails(bool residential);
    QCoro::Task<> doOpenPurchase(QString path);
    QCoro::Task<> doRefresh();
    QCoro::Task<> fetchLeasesOnce();

    // One snack-bar message, replacing any other.
    void message(const QString& text);

Q_SIGNALS:
    void accountRequiredChanged();
    void sectionChanged();
    void holdersChanged();
    void refreshingChanged();

private:
    // The profile or lease whose connection is in force.
    std::optional<ProfileSummary> findActiveProfile() const;
    bool isSignedIn() const;
    bool residentialInForce() const;
    std::optional<QString> refusal(int action, const QString& profileId = {}) const;
    // The residential connect after the refusals: the explanation, the connect
    // and what follows it.
    QCoro::Task<> connectResidentialWith(std::optional<RecentConnection> recent);

    QPointer<AppContext> context_;
    DialogHost dialogs_;
    bool accountRequired_ = false;
    bool sectionChosen_ = false;
    int section_ = Residential;
    bool isRefreshing_ = false;
    bool attached_ = false;
};

} // namespace velmora
