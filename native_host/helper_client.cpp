#include "helper_client.h"

#include "core/json_support.h"
#include "host_error.h"
#include "unix_exchange.h"

#include <QLoggingCategory>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcHelper, "velmora.native.helper", QtWarningMsg)

const QString kInstalledSocket = QStringLiteral("/var/run/com.velmora.proxyhelper.sock");

const QString kNotRunning = QStringLiteral("The Velmora proxy helper is not running.");
const QString kNoAnswer = QStringLiteral("The Velmora proxy helper did not answer.");

QString refusal(const std::string& error, HelperClient::Purpose purpose) {
    if (error == "Unauthorized helper client.") {
        return QStringLiteral("The Velmora proxy helper does not serve this user.");
    }
    if (error == "Invalid proxy command.") {
        return QStringLiteral("The Velmora proxy helper refused the proxy settings.");
    }
    return purpose == HelperClient::Purpose::chromePolicy
               ? QStringLiteral("Chrome's WebRTC policy could not be changed.")
               : QStringLiteral("The system proxy settings could not be changed.");
}

} // namespace

HelperClient::HelperClient(QString socketPath, std::chrono::milliseconds replyLimit)
    : socketPath_(std::move(socketPath))
    , replyLimit_(replyLimit) {}

QString HelperClient::socketPathFromEnvironment() {
    const QString configured = qEnvironmentVariable("VELMORA_HELPER_SOCKET");
    return configured.isEmpty() ? kInstalledSocket : configured;
}

QCoro::Task<> HelperClient::run(QString command, Purpose purpose) const {
    const Json request = {{"command", toUtf8(command)}};
    const QByteArray bytes = QByteArray::fromStdString(request.dump() + "\n");
    const UnixExchange exchange = co_await exchangeOnUnixSocket(socketPath_, bytes, replyLimit_);
    if (!exchange.connected) {
        qCWarning(lcHelper) << "Cannot reach the helper at" << socketPath_;
        throw HostError(kNotRunning);
    }
    const Json answer = exchange.reply ? parseJson(exchange.reply->toStdString()) : Json();
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) {
        qCWarning(lcHelper) << "The helper gave no readable reply";
        throw HostError(kNoAnswer);
    }
    if (!answer["ok"].get<bool>()) {
        const Json* error = member(answer, "error");
        const std::string text = error && error->is_string() ? error->get<std::string>() : "";
        qCWarning(lcHelper).noquote() << "The helper refused a request:" << fromUtf8(text);
        throw HostError(refusal(text, purpose));
    }
}

} // namespace velmora::host
