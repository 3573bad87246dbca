#include "services/app_api_client.h"

#include "config/build_settings.h"
#include "services/api_messages.h"
#include "services/network_waits.h"

#include <QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace velmora {

// Request lines are for developers: off unless switched on with QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcApi, "velmora.api", QtWarningMsg)

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// Paths under the API base URL, and the texts of incomplete answers.
const QString kLoginPath = QStringLiteral("/login");
const QString kPinResponseIncomplete =
    QStringLiteral("The Security PIN response was incomplete. Please try again.");
const QString kLoginResponseIncomplete = QStringLiteral("The app login response was incomplete.");
const QString kVerifyPinPath = QStringLiteral("/verify-pin");
const QString kVerifyEmailPath = QStringLiteral("/verify-email");
const QString kEmailResponseIncomplete =
    QStringLiteral("The email verification response was incomplete.");
const QString kResendPath = QStringLiteral("/resend-verification");
const QString kAccountPath = QStringLiteral("/account");
const QString kAccountResponseIncomplete = QStringLiteral("The account response was incomplete.");
const QString kUsagePath = QStringLiteral("/usage");
const QString kUsageResponseIncomplete = QStringLiteral("The usage response was incomplete.");
const QString kLogoutPath = QStringLiteral("/logout");
const QString kHistoryPath = QStringLiteral("/history");
const QString kWebSessionPath = QStringLiteral("/web-session");
const QString kWebSessionFailed =
    QStringLiteral("The secure website session could not be created.");
const QString kUpdatePath = QStringLiteral("/update");
const QString kPlatformKey = QStringLiteral("platform");
const QString kPlatformMacos = QStringLiteral("macos");
const QString kVersionCodeKey = QStringLiteral("version_code");
const QString kActiveProxiesPath = QStringLiteral("/active-proxies");
const QString kCountriesPath = QStringLiteral("/countries");
const QString kLocationsPath = QStringLiteral("/locations");
const QString kConnectPath = QStringLiteral("/connect");
const QString kDisconnectPath = QStringLiteral("/disconnect");
const QString kConnectionStatsPath = QStringLiteral("/connection-stats");

AppApiException unreachable() {
    return {api::kServiceUnreachable, 0};
}

// Aborts `reply` once its headers announce, or its body has brought, more than
// `limit` bytes, so that no more than that is ever held. The flag tells such an
// abort from a broken exchange.
std::shared_ptr<bool> abortAnswersOver(QNetworkReply* reply, qint64 limit) {
    auto tooLarge = std::make_shared<bool>(false);
    const auto check = [reply, limit, tooLarge] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (!*tooLarge && (announced > limit || reply->bytesAvailable() > limit)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    return tooLarge;
}

// Whether the exchange itself broke: no status line, or a network or proxy
// failure (Qt's codes below 200) such as a connection closed mid-body. Qt also
// reports HTTP error statuses as errors of its own (content, protocol and
// server codes); those answers are complete.
bool exchangeFailed(const QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return true;
    }
    const int error = reply.error();
    return error != QNetworkReply::NoError && error < 200;
}

QByteArray encodedQuery(const AppApiClient::QueryParameters& parameters) {
    QByteArray query;
    for (const auto& [key, value] : parameters) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return query;
}

void addTrimmedIfPresent(Json& body, const char* key, const std::optional<QString>& value) {
    if (value && !value->trimmed().isEmpty()) {
        body[key] = toUtf8(value->trimmed());
    }
}

QString textOrEmpty(const Json& answer, std::string_view key) {
    return memberText(answer, key).value_or(QString());
}

// A completed sign-in: "token" and "account" must both be there.
AppLoginResult sessionFromData(const Json& answer, const QString& incompleteMessage) {
    const auto token = optionalString(answer, "token");
    const Json* account = optionalObject(answer, "account");
    if (!token || account == nullptr) {
        throw AppApiException(incompleteMessage, 500);
    }
    return {*token, AppAccount::fromJson(*account)};
}

AppAccount accountFromData(const Json& answer, const QString& incompleteMessage) {
    const Json* account = optionalObject(answer, "account");
    if (account == nullptr) {
        throw AppApiException(incompleteMessage, 500);
    }
    return AppAccount::fromJson(*account);
}

// The objects of the list under `key`, read as records; other elements are
// skipped, and anything but a list gives no records.
template <typename Record> QList<Record> recordsUnder(const Json& answer, std::string_view key) {
    QList<Record> records;
    const Json* list = member(answer, key);
    if (list == nullptr || !list->is_array()) {
        return records;
    }
    for (const Json& element : *list) {
        if (element.is_object()) {
            records.append(Record::fromJson(element));
        }
    }
    return records;
}

} // namespace

Json ConnectRequest::toBody() const {
    Json body = {
        {"country", toUtf8(countryCode)}, {"platform", "velmora-vpn"},
        {"client_ip", toUtf8(clientIp)},  {"protocol", toUtf8(protocol)},
        {"rotation", toUtf8(rotation)},   {"duration_hours", durationHours},
        {"lifetime", toUtf8(lifetime)},
    };
    addTrimmedIfPresent(body, "state", stateCode);
    addTrimmedIfPresent(body, "city", cityCode);
    addTrimmedIfPresent(body, "session", sessionKey);
    if (previousProxyPort && *previousProxyPort >= 51200 && *previousProxyPort <= 51250) {
        body["previous_proxy_port"] = *previousProxyPort;
    }
    return body;
}

AppApiClient::AppApiClient(QString apiBaseUrl, Timing timing, BuildNumberSource buildNumberSource)
    : apiBaseUrl_(std::move(apiBaseUrl))
    , timing_(timing)
    , buildNumberSource_(std::move(buildNumberSource))
    , httpClient_(std::make_unique<QNetworkAccessManager>()) {}

AppApiClient::~AppApiClient() {
    dispose();
}

AppApiClient::BuildNumberSource AppApiClient::defaultBuildNumberSource() {
    return []() -> QCoro::Task<QString> {
        co_return api::installedBuildNumber(BuildSettings::compiled().buildNumber);
    };
}

void AppApiClient::dispose() {
    if (!httpClient_) {
        return;
    }
    // Requests in flight finish now, as failed exchanges, before the client goes.
    for (QNetworkReply* reply : httpClient_->findChildren<QNetworkReply*>()) {
        reply->abort();
    }
    httpClient_.reset();
}

QNetworkRequest
AppApiClient::buildRequest(const QString& path,
                           const std::optional<QueryParameters>& queryParameters) const {
    QUrl url(apiBaseUrl_ + path);
    if (queryParameters) {
        url.setQuery(QString::fromLatin1(encodedQuery(*queryParameters)), QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (token_) {
        request.setRawHeader("Authorization", "Bearer " + token_->toUtf8());
    }
    return request;
}

const QString AppApiClient::kLocationsTooLarge =
    QStringLiteral("The location list from the service is larger than %1 MiB and was not loaded.")
        .arg(kLocationsAnswerLimit / (1024 * 1024));

QCoro::Task<AppApiClient::Answer> AppApiClient::exchange(QNetworkRequest request, QString method,
                                                         QByteArray body,
                                                         std::optional<AnswerLimit> answerLimit) {
    if (!httpClient_) {
        throw unreachable();
    }
    std::weak_ptr<int> alive = alive_;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        method == kGet ? httpClient_->get(request) : httpClient_->post(request, body));
    // A limit over the whole exchange, not an idle timer: abort when it runs out.
    QNetworkReply* pending = reply.get();
    QTimer::singleShot(timing_.serviceRequestLimit, pending, [pending] { pending->abort(); });
    const std::shared_ptr<bool> tooLarge =
        answerLimit ? abortAnswersOver(pending, answerLimit->bytes) : nullptr;
    co_await pending;
    if (alive.expired()) {
        throw unreachable();
    }
    if (tooLarge && *tooLarge) {
        throw AppApiException(answerLimit->tooLargeMessage,
                              reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    }
    if (exchangeFailed(*reply)) {
        throw unreachable();
    }
    co_return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->rawHeader("Content-Type"), reply->readAll()};
}

QCoro::Task<Json> AppApiClient::send(QString method, QString path, bool authenticated,
                                     std::optional<Json> body,
                                     std::optional<QueryParameters> queryParameters,
                                     std::optional<AnswerLimit> answerLimit) {
    const Answer answer =
        co_await sendForAnswer(std::move(method), std::move(path), authenticated, std::move(body),
                               std::move(queryParameters), std::move(answerLimit));
    co_return api::payloadFromText(api::decodeBody(answer.body, answer.contentType));
}

QCoro::Task<AppApiClient::Answer> AppApiClient::sendForAnswer(
    QString method, QString path, bool authenticated, std::optional<Json> body,
    std::optional<QueryParameters> queryParameters, std::optional<AnswerLimit> answerLimit) {
    Q_ASSERT(method == kGet || method == kPost);
    if (authenticated && !token_) {
        throw AppApiException(api::kSessionExpired, 401);
    }
    QNetworkRequest request = buildRequest(path, queryParameters);
    QByteArray bytes;
    if (method == kPost) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        bytes = QByteArray::fromStdString(body.value_or(Json::object()).dump());
    } else {
        request.setRawHeader("Content-Type", "application/json");
    }

    std::weak_ptr<int> alive = alive_;
    Answer answer =
        co_await exchange(std::move(request), method, std::move(bytes), std::move(answerLimit));
    qCDebug(lcApi) << method << path << "answered" << answer.status;
    if (answer.status >= 200 && answer.status <= 299) {
        co_return std::move(answer);
    }

    const Json payload = api::payloadFromText(api::decodeBody(answer.body, answer.contentType));
    QString message = api::usableMessage(payload);
    if (message.isEmpty()) {
        message = api::defaultMessageForStatus(answer.status);
    }
    if (answer.status == 403 && api::isAccessRevokedMessage(message) && !alive.expired()) {
        token_.reset();
        if (onAccessRevoked_) {
            AccessRevokedHandler handler = onAccessRevoked_;
            co_await handler(message);
        }
    }
    throw AppApiException(message, answer.status);
}

QCoro::Task<AppLoginResponse> AppApiClient::login(QString email, QString password) {
    // Bodies are built in statements of their own: GCC 12 cannot keep a braced
    // list of string literals alive across a co_await in the same expression.
    Json body = {{"email", toUtf8(email)}, {"password", toUtf8(password)}};
    const Json answer = co_await send(kPost, kLoginPath, false, std::move(body));
    if (isTrue(member(answer, "pin_required"))) {
        QString pinToken = textOrEmpty(answer, "pin_token");
        if (pinToken.isEmpty()) {
            throw AppApiException(kPinResponseIncomplete, 500);
        }
        co_return AppLoginResponse{std::nullopt, pinToken};
    }
    co_return AppLoginResponse{sessionFromData(answer, kLoginResponseIncomplete), std::nullopt};
}

QCoro::Task<AppLoginResult> AppApiClient::signIn(QString path, Json body,
                                                 QString incompleteMessage) {
    const Json answer = co_await send(kPost, path, false, std::move(body));
    co_return sessionFromData(answer, incompleteMessage);
}

QCoro::Task<AppLoginResult> AppApiClient::verifySecurityPin(QString pinToken, QString pin) {
    return signIn(kVerifyPinPath, Json{{"pin_token", toUtf8(pinToken)}, {"pin", toUtf8(pin)}},
                  kLoginResponseIncomplete);
}

QCoro::Task<AppLoginResult> AppApiClient::verifyEmail(QString email, QString code) {
    return signIn(kVerifyEmailPath, Json{{"email", toUtf8(email)}, {"code", toUtf8(code)}},
                  kEmailResponseIncomplete);
}

QCoro::Task<> AppApiClient::resendVerification(QString email) {
    Json body = {{"email", toUtf8(email)}};
    co_await send(kPost, kResendPath, false, std::move(body));
}

QCoro::Task<AppAccount> AppApiClient::account() {
    const Json answer = co_await send(kGet, kAccountPath);
    co_return accountFromData(answer, kAccountResponseIncomplete);
}

QCoro::Task<AppAccount> AppApiClient::usage() {
    const Json answer = co_await send(kGet, kUsagePath);
    co_return accountFromData(answer, kUsageResponseIncomplete);
}

QCoro::Task<> AppApiClient::logout() {
    std::weak_ptr<int> alive = alive_;
    std::exception_ptr failure;
    try {
        co_await send(kPost, kLogoutPath);
    } catch (...) {
        failure = std::current_exception();
    }
    // Signed out locally whatever the service said.
    if (!alive.expired()) {
        token_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<Json> AppApiClient::history() {
    return send(kGet, kHistoryPath);
}

QCoro::Task<QString> AppApiClient::webSessionUrl(QString target) {
    Json body = {{"target", toUtf8(target)}};
    const Json answer = co_await send(kPost, kWebSessionPath, true, std::move(body));
    QString url = textOrEmpty(answer, "url");
    if (url.isEmpty()) {
        throw AppApiException(kWebSessionFailed, 500);
    }
    co_return url;
}

QCoro::Task<std::optional<AppUpdateInfo>> AppApiClient::checkForUpdate() {
    BuildNumberSource source = buildNumberSource_;
    const QString buildNumber = co_await source();
    QueryParameters query = {{kPlatformKey, kPlatformMacos}, {kVersionCodeKey, buildNumber}};
    const Json answer = co_await send(kGet, kUpdatePath, false, std::nullopt, std::move(query));
    if (!isTrue(member(answer, "update_available"))) {
        co_return std::nullopt;
    }
    co_return AppUpdateInfo::fromJson(answer);
}

QCoro::Task<QList<ProxyProfile>> AppApiClient::activeProxies() {
    const Json answer = co_await send(kGet, kActiveProxiesPath);
    co_return recordsUnder<ProxyProfile>(answer, "proxies");
}

QCoro::Task<QList<CountryOption>> AppApiClient::countries() {
    const Json answer = co_await send(kGet, kCountriesPath);
    co_return recordsUnder<CountryOption>(answer, "countries");
}

QCoro::Task<QList<LocationCountry>> AppApiClient::locations() {
    const RawAnswer answer = co_await locationsAnswer();
    co_return readLocationsAnswer(answer);
}

QCoro::Task<AppApiClient::RawAnswer> AppApiClient::locationsAnswer() {
    AnswerLimit limit{kLocationsAnswerLimit, kLocationsTooLarge};
    Answer answer = co_await sendForAnswer(kGet, kLocationsPath, true, std::nullopt, std::nullopt,
                                           std::move(limit));
    co_return RawAnswer{std::move(answer.contentType), std::move(answer.body)};
}

QList<LocationCountry> AppApiClient::readLocationsAnswer(const RawAnswer& answer) {
    const Json payload = api::payloadFromText(api::decodeBody(answer.body, answer.contentType));
    return recordsUnder<LocationCountry>(payload, "locations");
}

QCoro::Task<ConnectionAuthorization> AppApiClient::connect(ConnectRequest request) {
    const Json answer = co_await send(kPost, kConnectPath, true, request.toBody());
    co_return ConnectionAuthorization::fromJson(answer);
}

QCoro::Task<> AppApiClient::disconnect(qint64 sessionId) {
    Json body = {{"session_id", sessionId}};
    co_await send(kPost, kDisconnectPath, true, std::move(body));
}

QCoro::Task<> AppApiClient::updateConnectionStats(QString externalIp, QString isp,
                                                  qint64 sessionId) {
    Json body = {{"session_id", sessionId}, {"external_ip", toUtf8(externalIp)}};
    addTrimmedIfPresent(body, "isp", isp);
    co_await send(kPost, kConnectionStatsPath, true, std::move(body));
}

} // namespace velmora
