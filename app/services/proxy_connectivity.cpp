// The check that a proxy answers at all, before a profile is handed to the host.
#include "config/build_settings.h"
#include "services/native_proxy_service.h"
#include "services/network_waits.h"

#include <QAuthenticator>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lc, "velmora.native", QtInfoMsg)

using SocketPtr = std::unique_ptr<QTcpSocket, DeleteLater>;

const QString kHttps = QStringLiteral("https");
const QString kSocks = QStringLiteral("socks");
const QString kSocksFailed = QStringLiteral("SOCKS handshake failed: ");
const QString kHttpFailed = QStringLiteral("Proxy validation failed: ");
// SOCKS version 5, one authentication method offered: 0, none.
const QByteArray kSocksGreeting("\x05\x01\x00", 3);
// The TCP connect itself has no limit of ours: the system gives up on its own, after a
// minute or two. The wait only wakes this often to look again.
constexpr std::chrono::hours kConnectRecheck{1};

// Waits until the socket reports something (a state change or data) or `limit` passes.
// It resumes on a later turn of the event loop, never inside the socket's own signal,
// so that the caller may close the socket right away.
QCoro::Task<> nextSocketEvent(QTcpSocket* socket, std::chrono::milliseconds limit) {
    QTimer wake;
    wake.setSingleShot(true);
    auto soon = [&wake] {
        wake.start(0);
    };
    QObject::connect(socket, &QAbstractSocket::stateChanged, &wake, soon);
    QObject::connect(socket, &QIODevice::readyRead, &wake, soon);
    wake.start(limit);
    co_await wake;
}

// A port out of range becomes 0, where nothing ever listens: the check then fails the
// way it does for any proxy that cannot be reached, instead of wrapping around to
// some other port.
quint16 portOf(const ProxyProfile& profile) {
    return profile.port >= 1 && profile.port <= 65535 ? static_cast<quint16>(profile.port) : 0;
}

SocketPtr directSocket() {
    SocketPtr socket(new QTcpSocket);
    // The proxy itself is what is checked, so no other proxy may stand in between.
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

// Connects within the system's own connect limit; false when that fails. A peer that
// accepts and closes at once has still let the connection open, even though the socket
// may already be closed again by the time this wait resumes.
QCoro::Task<bool> connectTo(QTcpSocket* socket, QString host, quint16 port) {
    bool opened = false;
    const QObject watch; // drops the connection below when this wait ends
    QObject::connect(socket, &QAbstractSocket::connected, &watch, [&opened] { opened = true; });
    socket->connectToHost(host, port);
    while (!opened && (socket->state() == QAbstractSocket::HostLookupState ||
                       socket->state() == QAbstractSocket::ConnectingState)) {
        co_await nextSocketEvent(socket, kConnectRecheck);
    }
    co_return opened;
}

QCoro::Task<bool> tcpConnects(ProxyProfile profile) {
    SocketPtr socket = directSocket();
    const bool connected = co_await connectTo(socket.get(), profile.host, portOf(profile));
    socket->abort();
    co_return connected;
}

// The first byte of whatever the proxy sends first, or nothing when it closes the
// stream or stays silent for `limit`.
QCoro::Task<std::optional<char>> firstByte(QTcpSocket* socket, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        co_await nextSocketEvent(socket, left);
    }
    char byte = 0;
    co_return socket->getChar(&byte) ? std::optional(byte) : std::nullopt;
}

QCoro::Task<bool> socksGreets(ProxyProfile profile, Timing timing) {
    SocketPtr socket = directSocket();
    const bool connected = co_await connectTo(socket.get(), profile.host, portOf(profile));
    if (!connected) {
        qCInfo(lc).noquote() << kSocksFailed + socket->errorString();
        socket->abort();
        co_return false;
    }
    socket->write(kSocksGreeting);
    // The method the proxy chose does not matter: any SOCKS answer means it is there.
    const std::optional<char> version = co_await firstByte(socket.get(), timing.socksGreetingWait);
    socket->abort();
    co_return version == '\x05' || version == '\x04';
}

QNetworkRequest echoRequest() {
    QNetworkRequest request(BuildSettings::fromEnvironment().ipEchoJsonUrl());
    // HTTP/1.1 only: the connect limit relies on the reply reporting when its request is
    // on the wire.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// Answers the proxy's authentication challenge with the profile's credentials once;
// a second challenge goes unanswered, so wrong credentials end the request with 407
// instead of repeating it. Every check has a client of its own, so "once" is per request.
void answerProxyChallengeOnce(QNetworkAccessManager* client, const ProxyProfile& profile) {
    if (!profile.requiresAuth || !profile.username || !profile.password) {
        return;
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(client, &QNetworkAccessManager::proxyAuthenticationRequired, client,
                     [answered, user = *profile.username, password = *profile.password](
                         const QNetworkProxy&, QAuthenticator* authenticator) {
                         if (*answered) {
                             return;
                         }
                         *answered = true;
                         // The authenticator belongs to this proxy and the challenge's
                         // realm (none named: the empty realm).
                         authenticator->setUser(user);
                         authenticator->setPassword(password);
                     });
}

QCoro::Task<bool> httpAnswersThroughProxy(ProxyProfile profile, Timing timing) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, profile.host, portOf(profile)));
    answerProxyChallengeOnce(client.get(), profile);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(echoRequest()));
    limitReplyStages(reply.get(), {timing.httpCheckConnectLimit, timing.httpCheckAnswerLimit,
                                   timing.httpCheckAnswerLimit});
    co_await reply.get();
    // A status line means the proxy (or the server behind it) answered; Qt also flags
    // error statuses as errors, but only a missing answer is a failure here.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qCInfo(lc).noquote() << kHttpFailed + reply->errorString();
        co_return false;
    }
    co_return status.toInt() == 200;
}

} // namespace

QCoro::Task<bool> NativeProxyService::checkProxyConnectivity(ProxyProfile profile, Timing timing) {
    const QString protocol = profile.protocol.toLower();
    if (protocol == kHttps) {
        co_return co_await tcpConnects(std::move(profile));
    }
    if (protocol.contains(kSocks)) {
        co_return co_await socksGreets(std::move(profile), timing);
    }
    co_return co_await httpAnswersThroughProxy(std::move(profile), timing);
}

} // namespace velmora
