#include "unix_exchange.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::host {

namespace {

// QSocketNotifier's own signal carries a private tag that an awaiting coroutine
// cannot be handed, so its readiness is passed on as a plain signal.
class Readiness : public QObject {
    Q_OBJECT

public:
    explicit Readiness(int fd)
        : notifier_(static_cast<qintptr>(fd), QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, &Readiness::readable);
    }

Q_SIGNALS:
    void readable();

private:
    QSocketNotifier notifier_;
};

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool connectTo(int fd, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Our requests are a few hundred bytes; a socket buffer holds them at once. A server
// that has already closed makes this fail, which only the reply can explain.
void sendRequest(int fd, const QByteArray& request) {
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::send(fd, request.constData() + sent,
                                     static_cast<std::size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        sent += count;
    }
    ::shutdown(fd, SHUT_WR);
}

} // namespace

QCoro::Task<UnixExchange> exchangeOnUnixSocket(QString path, QByteArray request,
                                               std::chrono::milliseconds limit) {
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    UnixExchange exchange;
    exchange.connected = socket.get() >= 0 && connectTo(socket.get(), path);
    if (!exchange.connected) {
        co_return exchange;
    }
    sendRequest(socket.get(), request);
    Readiness readiness(socket.get());
    const QDeadlineTimer deadline(limit);
    QByteArray reply;
    for (;;) {
        char chunk[4096];
        const ssize_t count = ::recv(socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) {
            reply.append(chunk, count);
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break; // closed, or reset after its answer
        }
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        if (deadline.hasExpired()) {
            co_return exchange;
        }
        co_await qCoro(&readiness, &Readiness::readable, remaining);
    }
    exchange.reply = reply;
    co_return exchange;
}

} // namespace velmora::host

#include "unix_exchange.moc"
