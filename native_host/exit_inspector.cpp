#include "exit_inspector.h"

#include "host_error.h"
#include "services/network_waits.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcInspect, "velmora.native.inspect", QtWarningMsg)

const QString kUnreadable =
    QStringLiteral("The exit address could not be checked through the proxy.");

} // namespace

QCoro::Task<Json> inspectExit(QUrl echoUrl, int port, std::chrono::milliseconds limit) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                   static_cast<quint16>(port)));
    QNetworkRequest request(echoUrl);
    request.setRawHeader("accept", "application/json");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(request));
    limitReplyStages(reply.get(), {limit, limit, limit});
    co_await reply.get();
    const qint64 milliseconds = elapsed.elapsed();
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcInspect) << "The IP echo through the forwarder failed:" << reply->errorString();
        throw HostError(kUnreadable);
    }
    Json answer = parseJson(reply->readAll().toStdString());
    if (!answer.is_object()) {
        qCWarning(lcInspect) << "The IP echo did not answer a JSON object";
        throw HostError(kUnreadable);
    }
    if (!answer.contains("speed")) {
        answer["speed"] = std::to_string(milliseconds) + " ms";
    }
    co_return answer;
}

} // namespace velmora::host
