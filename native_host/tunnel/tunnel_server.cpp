#include "tunnel_server.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora::tunnel {

namespace {

using asio::use_awaitable;
using boost::system::error_code;
using local = asio::local::stream_protocol;

constexpr int kBacklog = 4096;
// Event-loop threads for the connections unless told: one per core, at most eight. On an
// 8-core machine eight against four took round trips at 16 connections from 1.52 to 1.23
// times the upstream's and at 256 from 1.55 to 1.34, with the same memory; an idle thread
// costs nothing but its stack.
constexpr unsigned kMostDefaultThreads = 8;
// After the last connection has ended, memory is handed back once things have been quiet
// for this long.
constexpr auto kTrimDelay = std::chrono::seconds(1);
// When no descriptor can be had even for a moment, accepting waits this long before it
// tries again, so that a system out of descriptors does not make us spin.
constexpr auto kDescriptorPause = std::chrono::milliseconds(20);

[[noreturn]] void throwError(const error_code& error, const std::string& what) {
    throw std::system_error(error.value(), std::generic_category(), what);
}

bool outOfDescriptors(const error_code& error) {
    return error == asio::error::no_descriptors ||
           error == boost::system::errc::too_many_files_open_in_system ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

int openSpareDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Hands memory freed by ended connections back to the system. glibc keeps freed memory in
// its arenas for reuse, so without this a flood would leave the forwarder at its peak
// size; other systems' allocators return free pages on their own.
void returnFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

unsigned workerCount(unsigned requested) {
    if (requested != 0) {
        return requested;
    }
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMostDefaultThreads);
}

Task<> pause(std::chrono::milliseconds span) {
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    co_await timer.async_wait(asio::as_tuple(use_awaitable));
}

} // namespace

// One event-loop thread and the connections it serves.
struct TunnelServer::Worker {
    Worker(const Upstream& upstream, const TunnelLimits& limits,
           std::atomic<std::uint64_t>& failures)
        : context(std::make_unique<asio::io_context>(1))
        , work(context->get_executor())
        , connector(context->get_executor(), upstream)
        , session{limits, connector, failures} {}

    ~Worker() {
        work.reset();
        context->stop();
        if (thread.joinable()) {
            thread.join();
        }
        // The connections' frames go with the context, while what they refer to still exists.
        context.reset();
    }

    std::unique_ptr<asio::io_context> context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    UpstreamConnector connector;
    SessionContext session;
    std::thread thread;
};

TunnelServer::TunnelServer(Upstream upstream, TunnelOptions options)
    : upstream_(std::move(upstream))
    , options_(std::move(options))
    , listener_(context_)
    , control_(context_)
    , owner_(::getuid())
    , spare_(openSpareDescriptor())
    , trim_(context_) {}

TunnelServer::~TunnelServer() {
    closeListeners();
    workers_.clear();
    if (spare_ >= 0) {
        ::close(spare_);
    }
}

void TunnelServer::listen(std::uint16_t port) {
    const tcp::endpoint wanted(asio::ip::address_v4::loopback(), port);
    error_code error;
    listener_.open(wanted.protocol(), error);
    if (!error) {
        listener_.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        listener_.bind(wanted, error);
    }
    if (!error) {
        listener_.listen(kBacklog, error);
    }
    if (error) {
        throwError(error, "listen on 127.0.0.1:" + std::to_string(port));
    }
    port_ = listener_.local_endpoint().port();
}

void TunnelServer::listenForStatus(const std::string& path) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        throwError(asio::error::name_too_long, "control socket " + path);
    }
    // A forwarder already answering there keeps its socket; a file left by one that died
    // is replaced. Connecting never waits: a listener whose queue is full is still alive.
    local::socket probe(context_);
    error_code error;
    probe.open(local(), error);
    if (!error) {
        probe.non_blocking(true, error);
    }
    if (!error) {
        probe.connect(local::endpoint(path), error);
    }
    if (!error || error == asio::error::would_block || error == asio::error::try_again ||
        error == asio::error::in_progress) {
        throwError(asio::error::address_in_use, "control socket " + path);
    }
    ::unlink(path.c_str());
    // Created 0600 from the start: no other user may ask, not even for a moment.
    const mode_t previous = ::umask(0177);
    control_.open(local(), error);
    if (!error) {
        control_.bind(local::endpoint(path), error);
    }
    ::umask(previous);
    if (!error) {
        control_.listen(16, error);
    }
    if (error) {
        throwError(error, "control socket " + path);
    }
    controlPath_ = path;
}

void TunnelServer::prepareFork() {
    context_.notify_fork(asio::io_context::fork_prepare);
}

void TunnelServer::continueInChild() {
    context_.notify_fork(asio::io_context::fork_child);
}

nlohmann::ordered_json TunnelServer::status() const {
    return {{"alive", true},
            {"pid", ::getpid()},
            {"port", port_},
            {"connections", connections_.load()},
            {"failures", failures_.load()},
            {"refused", refused_.load()}};
}

void TunnelServer::run() {
    for (unsigned index = 0; index < workerCount(options_.threads); ++index) {
        auto worker = std::make_unique<Worker>(upstream_, options_.limits, failures_);
        worker->thread = std::thread([context = worker->context.get()] { context->run(); });
        workers_.push_back(std::move(worker));
    }
    asio::co_spawn(context_, acceptClients(), asio::detached);
    asio::co_spawn(context_, answerStatus(), asio::detached);
    asio::co_spawn(context_, awaitStop(), asio::detached);
    context_.run();
    closeListeners();
    // The cancelled accepts finish here, while the workers whose sockets they would have
    // made still exist.
    trim_.cancel();
    context_.restart();
    context_.poll();
    if (UpstreamConnector::lookupsInFlight() > 0) {
        // A resolver that does not answer would hold the exit until it gives up; the
        // listener and the control socket are gone, and the system closes the rest.
        ::_exit(0);
    }
    workers_.clear();
}

Task<> TunnelServer::awaitStop() {
    asio::signal_set signals(context_, SIGTERM, SIGINT);
    co_await signals.async_wait(asio::as_tuple(use_awaitable));
    context_.stop();
}

Task<> TunnelServer::acceptClients() {
    for (;;) {
        Worker& worker = *workers_[nextWorker_++ % workers_.size()];
        auto [error, client] =
            co_await listener_.async_accept(*worker.context, asio::as_tuple(use_awaitable));
        if (!listener_.is_open()) {
            co_return;
        }
        if (outOfDescriptors(error)) {
            shedOneConnection();
            co_await pause(kDescriptorPause);
        } else if (!error) {
            admit(std::move(client), worker);
        }
    }
}

// Serves only the user who started us, and no more connections than the limit; anything
// else is closed before a byte of it is read.
void TunnelServer::admit(tcp::socket client, Worker& worker) {
    if (owners_.ownerOfPeer(client.native_handle()) != owner_) {
        ++refused_;
        return;
    }
    if (connections_.load() >= options_.limits.maxConnections) {
        return;
    }
    ++connections_;
    asio::co_spawn(*worker.context, serveClient(std::move(client), worker.session),
                   [this](const std::exception_ptr&) { connectionEnded(); });
}

// Out of descriptors: the spare one makes room to accept the oldest waiting connection
// and close it, so that the queue moves and a waiting client learns at once.
void TunnelServer::shedOneConnection() {
    if (spare_ >= 0) {
        ::close(spare_);
    }
    const int waiting = ::accept(listener_.native_handle(), nullptr, nullptr);
    if (waiting >= 0) {
        ::close(waiting);
    }
    spare_ = openSpareDescriptor();
}

// Runs on the thread of the connection that ended.
void TunnelServer::connectionEnded() {
    if (--connections_ != 0) {
        return;
    }
    asio::post(context_, [this] {
        trim_.expires_after(kTrimDelay);
        trim_.async_wait([this](const error_code& error) {
            if (!error && connections_.load() == 0) {
                returnFreeMemory();
            }
        });
    });
}

Task<> TunnelServer::answerStatus() {
    for (;;) {
        auto [error, peer] = co_await control_.async_accept(asio::as_tuple(use_awaitable));
        if (!control_.is_open()) {
            co_return;
        }
        if (error) {
            co_await pause(kDescriptorPause);
            continue;
        }
        // A few dozen bytes always fit into a fresh socket's buffer.
        const std::string line = status().dump() + "\n";
        error_code ignored;
        peer.non_blocking(true, ignored);
        peer.write_some(asio::buffer(line), ignored);
    }
}

void TunnelServer::closeListeners() {
    error_code ignored;
    listener_.close(ignored);
    control_.close(ignored);
    if (!controlPath_.empty()) {
        ::unlink(controlPath_.c_str());
        controlPath_.clear();
    }
}

} // namespace velmora::tunnel
