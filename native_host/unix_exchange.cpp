#include "unix_exchange.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::host {

namespace {

// The status line and the helper's answers are a few hundred bytes; a peer that sends
// without end is not one of ours.
constexpr qsizetype kMaxReply = 64 * 1024;

// QSocketNotifier's own signal carries a private tag that an awaiting coroutine
// cannot be handed, so its readiness is passed on as a plain signal.
class Readiness : public QObject {
    Q_OBJECT

public:
    Readiness(int fd, QSocketNotifier::Type type)
        : notifier_(static_cast<qintptr>(fd), type) {
        connect(&notifier_, &QSocketNotifier::activated, this, &Readiness::ready);
    }

Q_SIGNALS:
    void ready();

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

// Where the systems differ: how a socket is kept from raising SIGPIPE, and how the
// listening process on the other end is told.

#if defined(__linux__)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool keepFromSignalling([[maybe_unused]] int fd) {
#if defined(__APPLE__)
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
#else
    return true; // MSG_NOSIGNAL on every send, where there is no SO_NOSIGPIPE
#endif
}

void readPeerCredentials([[maybe_unused]] int fd, [[maybe_unused]] UnixExchange& exchange) {
#if defined(__linux__)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        exchange.peerUid = credentials.uid;
        exchange.peerPid = credentials.pid;
    }
#elif defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) == 0) {
        exchange.peerUid = uid;
    }
    pid_t pid = 0;
    socklen_t length = sizeof pid;
    if (::getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &pid, &length) == 0) {
        exchange.peerPid = pid;
    }
#endif
}

// Close-on-exec and non-blocking set apart from socket(): the flags that would do it
// there are Linux's own.
int openUnixSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || status < 0 ||
        ::fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0 || !keepFromSignalling(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Waits until the descriptor is ready for `type`, or the deadline passes.
QCoro::Task<> readiness(int fd, QSocketNotifier::Type type, QDeadlineTimer deadline) {
    if (deadline.hasExpired()) {
        co_return;
    }
    Readiness ready(fd, type);
    co_await qCoro(&ready, &Readiness::ready, std::chrono::milliseconds(deadline.remainingTime()));
}

// 0 once connected, EINPROGRESS while the system is still at it, else why it failed.
// A listener whose queue is full answers EAGAIN on Linux: not connected, never waited
// for.
int beginConnect(int fd, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    return errno == EINTR ? EINPROGRESS : errno; // an interrupted connect goes on by itself
}

// How a connect in progress ended; ETIMEDOUT when it has not by the deadline.
QCoro::Task<int> finishConnect(int fd, QDeadlineTimer deadline) {
    co_await readiness(fd, QSocketNotifier::Write, deadline);
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, 0) != 1) {
        co_return ETIMEDOUT;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        co_return errno;
    }
    co_return error;
}

QCoro::Task<int> connectTo(int fd, QString path, QDeadlineTimer deadline) {
    const int error = beginConnect(fd, path);
    if (error == EINPROGRESS) {
        co_return co_await finishConnect(fd, deadline);
    }
    co_return error;
}

// Our requests are a few hundred bytes; what does not fit into the socket's buffer
// waits for room until the deadline. A server that has already closed makes this
// fail, which only the reply can explain.
QCoro::Task<> sendRequest(int fd, QByteArray request, QDeadlineTimer deadline) {
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::send(fd, request.constData() + sent,
                                     static_cast<std::size_t>(request.size() - sent), kSendFlags);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && wouldBlock(errno) && !deadline.hasExpired()) {
            co_await readiness(fd, QSocketNotifier::Write, deadline);
            continue;
        }
        co_return;
    }
    ::shutdown(fd, SHUT_WR);
}

// Everything until the server closes; nullopt when it does not by the deadline.
QCoro::Task<std::optional<QByteArray>> readReply(int fd, QDeadlineTimer deadline) {
    QByteArray reply;
    for (;;) {
        char chunk[4096];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count > 0) {
            reply.append(chunk, count);
            if (reply.size() > kMaxReply) {
                co_return std::nullopt;
            }
            continue;
        }
        if (count == 0 || !wouldBlock(errno)) {
            co_return reply; // closed, or reset after its answer
        }
        if (deadline.hasExpired()) {
            co_return std::nullopt;
        }
        co_await readiness(fd, QSocketNotifier::Read, deadline);
    }
}

} // namespace

QCoro::Task<UnixExchange> exchangeOnUnixSocket(QString path, QByteArray request,
                                               std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    UnixExchange exchange;
    const Descriptor socket(openUnixSocket());
    if (socket.get() < 0) {
        co_return exchange;
    }
    const int error = co_await connectTo(socket.get(), path, deadline);
    exchange.connected = error == 0;
    exchange.refused = error == ECONNREFUSED;
    if (!exchange.connected) {
        co_return exchange;
    }
    readPeerCredentials(socket.get(), exchange);
    co_await sendRequest(socket.get(), request, deadline);
    exchange.reply = co_await readReply(socket.get(), deadline);
    co_return exchange;
}

} // namespace velmora::host

#include "unix_exchange.moc"
