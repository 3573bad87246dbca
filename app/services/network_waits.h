#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace velmora {

// Deletes a QObject on a later turn of the event loop: a coroutine resumes inside the
// signal of the object it waited for, where deleting that object at once is unsafe.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Time limits for the stages of one HTTP exchange. Qt has no connect timeout of its
// own, but a reply reports when it starts a connection (socketStartedConnecting) and
// when its request is on the wire (requestSent, after the TCP and TLS handshakes), so
// the connect limit runs from the start, and from every new connection attempt, until
// the request has been sent. The other stages follow: until the response headers
// (metaDataChanged), then until the whole body. A stage without a limit waits as long
// as the system lets it.
struct ReplyStageLimits {
    std::chrono::milliseconds connect;
    std::optional<std::chrono::milliseconds> response;
    std::optional<std::chrono::milliseconds> body;
};

// Aborts `reply` (it then finishes with OperationCanceledError) when a stage overruns.
// Call it right after the request was started.
inline void limitReplyStages(QNetworkReply* reply, ReplyStageLimits limits) {
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    auto enter = [timer](std::optional<std::chrono::milliseconds> limit) {
        if (limit) {
            timer->start(*limit);
        } else {
            timer->stop();
        }
    };
    enter(limits.connect);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer,
                     [enter, limits] { enter(limits.connect); });
    QObject::connect(reply, &QNetworkReply::requestSent, timer,
                     [enter, limits] { enter(limits.response); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer,
                     [enter, limits] { enter(limits.body); });
}

} // namespace velmora
