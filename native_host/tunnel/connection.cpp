#include "connection.h"

#include <cerrno>
#include <string_view>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::tunnel {

namespace {

constexpr char kNoAcceptableMethod = static_cast<char>(0xff);
// A refused client may still be sending; so much of it is read and dropped before the
// connection is closed, so that the close does not reset it before our answer is read.
constexpr std::size_t kMaxDrained = 1024 * 1024;

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// A socket that reports an error, or a hang-up while we are not reading it (nothing it
// still holds can be taken), is of no further use; polling it again would only spin.
bool hungUp(short revents, short wanted) {
    return (revents & POLLERR) || ((revents & POLLHUP) && !(wanted & POLLIN));
}

void tuneSocket(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

std::string socksReply(std::uint8_t code) {
    return {kSocksVersion, static_cast<char>(code), 0, 1, 0, 0, 0, 0, 0, 0};
}

std::string httpAnswer(std::string_view status, std::string_view text) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size() + 1) + "\r\n\r\n" + std::string(text) + "\n";
}

std::uint8_t socksCodeFor(Failure failure, std::uint8_t upstreamReply) {
    switch (failure) {
    case Failure::notAuthorized:
        return socks_reply::notAllowed;
    case Failure::refused:
        return upstreamReply != 0 ? upstreamReply : socks_reply::hostUnreachable;
    default:
        return socks_reply::generalFailure;
    }
}

std::string httpAnswerFor(Failure failure) {
    switch (failure) {
    case Failure::notAuthorized:
        return httpAnswer("407 Proxy Authentication Required",
                          "The upstream proxy refused the credentials.");
    case Failure::refused:
        return httpAnswer("502 Bad Gateway", "The upstream proxy could not reach the destination.");
    default:
        return httpAnswer("502 Bad Gateway", "The upstream proxy could not be reached.");
    }
}

std::string httpAnswerFor(HttpRequestHead::Error error) {
    if (error == HttpRequestHead::Error::tooLarge) {
        return httpAnswer("431 Request Header Fields Too Large", "The request head is too large.");
    }
    if (error == HttpRequestHead::Error::noHost) {
        return httpAnswer("400 Bad Request", "The request names no host.");
    }
    return httpAnswer("400 Bad Request", "The request is not a proxy request.");
}

// A non-blocking socket connecting to the upstream; -1 when that failed at once. The
// upstream's name is resolved here, blocking: it is normally an address or a name the
// system has cached, and it is resolved once per client connection.
int startConnecting(const Upstream& upstream, bool& connected) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(upstream.host.c_str(), std::to_string(upstream.port).c_str(), &hints,
                      &found) != 0) {
        return -1;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        tuneSocket(fd);
        connected = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        if (!connected && errno != EINPROGRESS) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

} // namespace

Connection::Connection(int clientFd, const Upstream& upstream)
    : upstreamSettings_(upstream)
    , client_(clientFd) {
    tuneSocket(client_);
}

Connection::~Connection() {
    finish();
}

short Connection::clientEvents() const {
    short events = fromUpstream_.empty() ? 0 : POLLOUT;
    const bool reading = stage_ == Stage::greeting || stage_ == Stage::socksRequest ||
                         stage_ == Stage::httpRequest ||
                         (stage_ == Stage::relaying && !clientEnded_);
    if ((reading && !fromClient_.full()) || (stage_ == Stage::draining && !closeAfterFlush_)) {
        events |= POLLIN;
    }
    return events;
}

short Connection::upstreamEvents() const {
    switch (stage_) {
    case Stage::connecting:
        return POLLOUT;
    case Stage::handshake:
        return static_cast<short>(POLLIN | (toUpstream_.empty() ? 0 : POLLOUT));
    case Stage::relaying: {
        const RelayBuffer& outgoing = rewriter_ ? toUpstream_ : fromClient_;
        short events = outgoing.empty() ? 0 : POLLOUT;
        if (!upstreamEnded_ && !fromUpstream_.full()) {
            events |= POLLIN;
        }
        return events;
    }
    default:
        return 0;
    }
}

void Connection::onClientEvents(short revents) {
    if (hungUp(revents, clientEvents()) && !(stage_ == Stage::relaying && fromClient_.full())) {
        finish();
        return;
    }
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        flushToClient();
    }
    if (!finished() && (revents & (POLLIN | POLLERR | POLLHUP)) && (clientEvents() & POLLIN)) {
        readClient();
    }
    closeWhenDone();
}

void Connection::onUpstreamEvents(short revents) {
    if (stage_ == Stage::connecting) {
        finishConnect();
        return;
    }
    if (hungUp(revents, upstreamEvents()) && !(stage_ == Stage::relaying && fromUpstream_.full())) {
        finish();
        return;
    }
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        flushToUpstream();
    }
    if (!finished() && (revents & (POLLIN | POLLERR | POLLHUP)) && (upstreamEvents() & POLLIN)) {
        readUpstream();
    }
    closeWhenDone();
}

void Connection::readClient() {
    if (stage_ == Stage::draining) {
        drainClient();
        return;
    }
    const ssize_t count = fromClient_.readFrom(client_);
    if (count < 0 && wouldBlock()) {
        return;
    }
    if (count < 0 || (count == 0 && stage_ != Stage::relaying)) {
        finish(); // gone before its request was complete, or broken
        return;
    }
    if (count == 0) {
        clientEnded_ = true;
        flushToUpstream();
        return;
    }
    if (stage_ == Stage::relaying) {
        flushToUpstream();
    } else {
        readClientRequest();
    }
}

void Connection::readClientRequest() {
    if (protocol_ == Protocol::unknown) {
        protocol_ = fromClient_.data().front() == kSocksVersion ? Protocol::socks : Protocol::http;
        stage_ = protocol_ == Protocol::socks ? Stage::greeting : Stage::httpRequest;
    }
    switch (stage_) {
    case Stage::greeting:
        readSocksGreeting();
        break;
    case Stage::socksRequest:
        readSocksRequest();
        break;
    case Stage::httpRequest:
        readHttpRequest();
        break;
    default:
        break;
    }
}

void Connection::readSocksGreeting() {
    const SocksGreeting greeting = parseSocksGreeting(fromClient_.data());
    if (greeting.status == ParseStatus::incomplete) {
        return;
    }
    if (greeting.status == ParseStatus::invalid) {
        refuseClient({});
        return;
    }
    fromClient_.consume(greeting.length);
    if (!greeting.offersNoAuthentication) {
        refuseClient({kSocksVersion, kNoAcceptableMethod});
        return;
    }
    fromUpstream_.append(std::string{kSocksVersion, 0});
    stage_ = Stage::socksRequest;
    flushToClient();
    if (!finished() && !fromClient_.empty()) {
        readSocksRequest();
    }
}

void Connection::readSocksRequest() {
    const SocksRequest request = parseSocksRequest(fromClient_.data());
    if (request.status == ParseStatus::incomplete) {
        return;
    }
    if (request.status == ParseStatus::invalid || request.reply != socks_reply::succeeded) {
        refuseClient(socksReply(request.reply));
        return;
    }
    fromClient_.consume(request.length);
    connectUpstream(request.destination);
}

void Connection::readHttpRequest() {
    const HttpRequestHead head = parseHttpRequestHead(fromClient_.data());
    if (head.status == ParseStatus::incomplete) {
        return;
    }
    if (head.status == ParseStatus::invalid) {
        refuseClient(httpAnswerFor(head.error));
        return;
    }
    if (head.tunnel) {
        fromClient_.consume(head.length);
    } else {
        rewriter_.emplace(head.destination); // the head itself goes through it, rewritten
    }
    connectUpstream(head.destination);
}

void Connection::connectUpstream(const Destination& destination) {
    handshake_ = std::make_unique<UpstreamHandshake>(upstreamSettings_, destination);
    bool connected = false;
    upstream_ = startConnecting(upstreamSettings_, connected);
    if (upstream_ < 0) {
        fail(Failure::unreachable);
        return;
    }
    stage_ = Stage::connecting;
    if (connected) {
        finishConnect();
    }
}

void Connection::finishConnect() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(upstream_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        fail(Failure::unreachable);
        return;
    }
    stage_ = Stage::handshake;
    toUpstream_.append(handshake_->opening());
    flushToUpstream();
}

void Connection::readUpstreamHandshake() {
    char bytes[4096];
    const ssize_t count = ::read(upstream_, bytes, sizeof bytes);
    if (count < 0 && wouldBlock()) {
        return;
    }
    if (count <= 0) {
        fail(Failure::unreachable);
        return;
    }
    handshakeBytes_.append(bytes, static_cast<std::size_t>(count));
    const UpstreamHandshake::Step step = handshake_->feed(handshakeBytes_);
    handshakeBytes_.erase(0, step.consumed);
    if (step.failure != Failure::none) {
        fail(step.failure, step.socksReply);
    } else if (step.done) {
        beginRelay();
    } else if (!step.send.empty()) {
        toUpstream_.append(step.send);
        flushToUpstream();
    }
}

void Connection::beginRelay() {
    stage_ = Stage::relaying;
    handshake_.reset();
    if (protocol_ == Protocol::socks) {
        fromUpstream_.append(socksReply(socks_reply::succeeded));
    } else if (!rewriter_) {
        fromUpstream_.append("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    fromUpstream_.append(handshakeBytes_);
    handshakeBytes_.clear();
    flushToClient();
    if (!finished()) {
        flushToUpstream();
    }
}

void Connection::fail(Failure failure, std::uint8_t upstreamReply) {
    if (upstream_ >= 0) {
        ::close(upstream_);
        upstream_ = -1;
    }
    refuseClient(protocol_ == Protocol::socks ? socksReply(socksCodeFor(failure, upstreamReply))
                                              : httpAnswerFor(failure));
}

void Connection::refuseClient(const std::string& answer) {
    failed_ = true;
    stage_ = Stage::draining;
    closeAfterFlush_ = true;
    fromUpstream_.append(answer);
    flushToClient();
}

void Connection::drainClient() {
    char bytes[16 * 1024];
    const ssize_t count = ::read(client_, bytes, sizeof bytes);
    if (count < 0 && wouldBlock()) {
        return;
    }
    drained_ += count > 0 ? static_cast<std::size_t>(count) : 0;
    if (count <= 0 || drained_ > kMaxDrained) {
        finish();
    }
}

void Connection::readUpstream() {
    if (stage_ == Stage::handshake) {
        readUpstreamHandshake();
        return;
    }
    const ssize_t count = fromUpstream_.readFrom(upstream_);
    if (count < 0 && wouldBlock()) {
        return;
    }
    if (count < 0) {
        finish();
        return;
    }
    upstreamEnded_ = count == 0;
    flushToClient();
}

RelayBuffer& Connection::toUpstream() {
    return stage_ == Stage::relaying && !rewriter_ ? fromClient_ : toUpstream_;
}

void Connection::moveClientBytes() {
    if (stage_ != Stage::relaying || !rewriter_ || rewritingStopped_) {
        return;
    }
    if (rewriter_->transfer(fromClient_, toUpstream_) != OriginFormRewriter::Result::more) {
        // What follows is not for this tunnel: it ends once the answers have been relayed.
        rewritingStopped_ = true;
        clientEnded_ = true;
    }
}

void Connection::flushToUpstream() {
    if (upstream_ < 0) {
        return;
    }
    RelayBuffer& outgoing = toUpstream();
    for (;;) {
        moveClientBytes();
        if (outgoing.empty()) {
            break;
        }
        if (outgoing.sendTo(upstream_) < 0) {
            if (!wouldBlock()) {
                finish();
            }
            return;
        }
    }
    if (clientEnded_ && stage_ == Stage::relaying && !upstreamShut_) {
        ::shutdown(upstream_, SHUT_WR);
        upstreamShut_ = true;
    }
}

void Connection::flushToClient() {
    while (!fromUpstream_.empty()) {
        if (fromUpstream_.sendTo(client_) < 0) {
            if (!wouldBlock()) {
                finish();
            }
            return;
        }
    }
    if (closeAfterFlush_) {
        ::shutdown(client_, SHUT_WR);
        closeAfterFlush_ = false; // now only reads what the client still sends
    } else if (upstreamEnded_ && stage_ == Stage::relaying && !clientShut_) {
        ::shutdown(client_, SHUT_WR);
        clientShut_ = true;
    }
}

void Connection::closeWhenDone() {
    if (stage_ == Stage::relaying && clientShut_ && upstreamShut_) {
        finish();
    }
}

void Connection::finish() {
    for (int* fd : {&client_, &upstream_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    stage_ = Stage::finished;
}

} // namespace velmora::tunnel
