#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora::tunnel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
template <class T = void> using Task = asio::awaitable<T>;
using Clock = std::chrono::steady_clock;

// Bytes read from a socket and not used yet. It holds no storage while it is empty, so
// that a connection waiting for its client costs no buffer at all.
class InputBuffer {
public:
    std::string_view data() const { return {storage_.get() + begin_, end_ - begin_}; }
    bool empty() const { return begin_ == end_; }
    std::size_t size() const { return end_ - begin_; }
    void consume(std::size_t count);

    // Waits until `socket` is readable and appends what it holds, keeping the buffer at
    // or below `limit` bytes. False at the end of the stream or when the buffer is full.
    Task<bool> readMore(tcp::socket& socket, std::size_t limit);

private:
    void reserve(std::size_t wanted);

    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool lastReadFilled_ = false; // the socket may hold more than was read
};

// Sends all of `bytes`. It tries at once; only what the socket cannot take now is copied
// and sent as it drains, so the caller's bytes may be reused as soon as this returns.
Task<> writeAll(tcp::socket& socket, std::string_view bytes);

// A point in time that work must finish by; one that marks idleness is moved on with
// every transfer.
class Expiry {
public:
    explicit Expiry(Clock::duration span)
        : at_(Clock::now() + span) {}
    void extend(Clock::duration span) { at_ = Clock::now() + span; }
    Clock::time_point at() const { return at_; }

private:
    Clock::time_point at_;
};

// Completes once `expiry` has passed, following it as it moves.
Task<> expire(const Expiry& expiry);

// Runs `work`; whatever it throws is put in `failure` instead.
template <class T> Task<std::optional<T>> carryFailure(Task<T> work, std::exception_ptr& failure) {
    try {
        co_return co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}
Task<bool> carryFailure(Task<> work, std::exception_ptr& failure);

// Runs `work` until it ends or `expiry` passes, whichever comes first; the other is
// cancelled. nullopt when the time ran out; what `work` throws is thrown on. (The `||` of
// two awaitables waits for the first *success*: a failing `work` would be held until the
// deadline, so its failure is carried out as a value instead.)
template <class T> Task<std::optional<T>> within(const Expiry& expiry, Task<T> work) {
    using namespace asio::experimental::awaitable_operators;
    std::exception_ptr failure;
    auto outcome = co_await (carryFailure(std::move(work), failure) || expire(expiry));
    if (outcome.index() != 0) {
        co_return std::nullopt;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(std::get<0>(outcome));
}

// The same for work without a result: false when the time ran out.
Task<bool> within(const Expiry& expiry, Task<> work);

// Relays bytes both ways until each side has ended its stream (each end is passed on as
// a half-close), or either side fails. Every transfer moves `idle` on by `idleSpan`.
Task<> relay(tcp::socket& a, tcp::socket& b, Expiry& idle, Clock::duration idleSpan);

// Reads and drops what a refused client still sends, up to `limit` bytes, so that closing
// does not reset the connection before the client has read our answer.
Task<> drain(tcp::socket& socket, std::size_t limit);

// Sets what every socket of ours wants: no Nagle delay, non-blocking operations.
void tuneSocket(tcp::socket& socket);

} // namespace velmora::tunnel
