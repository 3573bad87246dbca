#pragma once

#include "config/timing.h"
#include "core/json_support.h"
#include "models/app_account.h"
#include "models/app_update.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/login_result.h"
#include "models/proxy_profile.h"
#include "services/app_api_exception.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// What AppApiClient::connect sends to open a residential proxy session.
struct ConnectRequest {
    QString countryCode;
    QString clientIp;
    QString protocol;
    QString rotation;
    int durationHours = 1;
    QString lifetime;
    std::optional<QString> stateCode{};
    std::optional<QString> cityCode{};
    std::optional<QString> sessionKey{};
    std::optional<int> previousProxyPort{};

    // The request body, keys in the order the service expects.
    Json toBody() const;
};

// The app's one client of the Velmora service: authorised JSON requests with a
// limit over the whole exchange, and one user-facing error type for every failure.
class AppApiClient {
public:
    using BuildNumberSource = std::function<QCoro::Task<QString>()>;
    using AccessRevokedHandler = std::function<QCoro::Task<>(QString message)>;
    using QueryParameters = QList<QPair<QString, QString>>;

    // `apiBaseUrl` is the web origin followed by /api/app.
    AppApiClient(QString apiBaseUrl, Timing timing = {},
                 BuildNumberSource buildNumberSource = defaultBuildNumberSource());
    ~AppApiClient();
    AppApiClient(const AppApiClient&) = delete;
    AppApiClient& operator=(const AppApiClient&) = delete;

    // The build number of this build, as the update check sends it.
    static BuildNumberSource defaultBuildNumberSource();

    // The largest location list read (bytes); a larger answer is refused as soon as
    // it announces or brings more. The other answers have no limit of their own.
    static constexpr qint64 kLocationsAnswerLimit = 32 * 1024 * 1024;
    static const QString kLocationsTooLarge;

    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    void setOnAccessRevoked(AccessRevokedHandler handler) { onAccessRevoked_ = std::move(handler); }

    QCoro::Task<AppLoginResponse> login(QString email, QString password);
    QCoro::Task<AppLoginResult> verifySecurityPin(QString pinToken, QString pin);
    QCoro::Task<AppLoginResult> verifyEmail(QString email, QString code);
    QCoro::Task<> resendVerification(QString email);
    QCoro::Task<AppAccount> account();
    QCoro::Task<AppAccount> usage();
    QCoro::Task<> logout();
    QCoro::Task<Json> history();
    QCoro::Task<QString> webSessionUrl(QString target);
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();
    QCoro::Task<QList<ProxyProfile>> activeProxies();
    QCoro::Task<QList<CountryOption>> countries();
    QCoro::Task<QList<LocationCountry>> locations();
    // The answer of /locations as it came: a full catalogue is large enough that
    // decoding and reading it belongs on a worker (readLocationsAnswer).
    struct RawAnswer {
        QByteArray contentType;
        QByteArray body;
    };
    QCoro::Task<RawAnswer> locationsAnswer();
    // What locations() gives for an answer; safe on any thread.
    static QList<LocationCountry> readLocationsAnswer(const RawAnswer& answer);
    QCoro::Task<ConnectionAuthorization> connect(ConnectRequest request);
    QCoro::Task<> disconnect(qint64 sessionId);
    QCoro::Task<> updateConnectionStats(QString externalIp, QString isp, qint64 sessionId);

    // Ends the client: requests in flight fail, and no call may follow.
    void dispose();

private:
    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    // An answer larger than `answerLimit` bytes fails with `tooLargeMessage`.
    struct AnswerLimit {
        qint64 bytes;
        QString tooLargeMessage;
    };

    QCoro::Task<Json> send(QString method, QString path, bool authenticated = true,
                           std::optional<Json> body = std::nullopt,
                           std::optional<QueryParameters> queryParameters = std::nullopt,
                           std::optional<AnswerLimit> answerLimit = std::nullopt);
    // send without reading a successful answer's body; failures as send has them.
    QCoro::Task<Answer> sendForAnswer(QString method, QString path, bool authenticated,
                                      std::optional<Json> body,
                                      std::optional<QueryParameters> queryParameters,
                                      std::optional<AnswerLimit> answerLimit);
    QCoro::Task<Answer> exchange(QNetworkRequest request, QString method, QByteArray body,
                                 std::optional<AnswerLimit> answerLimit);
    QNetworkRequest buildRequest(const QString& path,
                                 const std::optional<QueryParameters>& queryParameters) const;
    QCoro::Task<AppLoginResult> signIn(QString path, Json body, QString incompleteMessage);

    QString apiBaseUrl_;
    Timing timing_;
    BuildNumberSource buildNumberSource_;
    AccessRevokedHandler onAccessRevoked_;
    std::optional<QString> token_;
    std::unique_ptr<QNetworkAccessManager> httpClient_;
    // Pending coroutines hold a weak copy and stop when the client is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace velmora
