#include "stream_io.h"

#include "splice_pipe.h"

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>

namespace velmora::tunnel {

namespace {

using asio::use_awaitable;
using boost::system::error_code;

constexpr std::size_t kChunk = 64 * 1024;
// An input buffer that has emptied gives its storage back when it holds more than this,
// so that a burst does not stay with a connection that has gone quiet.
constexpr std::size_t kKeptCapacity = 4 * 1024;

// What one relay step reads into. Shared by every connection of the event-loop thread: it
// is only used between a read and the write that follows it, with no wait in between.
std::array<char, kChunk>& scratch() {
    thread_local std::array<char, kChunk> bytes;
    return bytes;
}

bool wouldBlock(const error_code& error) {
    return error == asio::error::would_block || error == asio::error::try_again;
}

// Reads what `socket` holds now into `into`: its count, 0 at the end of the stream, nullopt
// when nothing is there yet. Throws on a broken connection.
std::optional<std::size_t> readNow(tcp::socket& socket, asio::mutable_buffer into) {
    error_code error;
    const std::size_t count = socket.read_some(into, error);
    if (error == asio::error::eof) {
        return 0;
    }
    if (wouldBlock(error)) {
        return std::nullopt;
    }
    if (error) {
        throw boost::system::system_error(error);
    }
    return count;
}

// Sends what `socket` takes now; throws on a broken connection.
std::size_t writeNow(tcp::socket& socket, std::string_view bytes) {
    error_code error;
    const std::size_t sent = socket.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (error && !wouldBlock(error)) {
        throw boost::system::system_error(error);
    }
    return sent;
}

// Sends a copy of `rest` as the socket drains, so that the caller's bytes (the thread's
// shared buffer among them) may be reused at once.
Task<> writeRest(tcp::socket& socket, std::string_view rest) {
    const auto copy = std::make_unique_for_overwrite<char[]>(rest.size());
    std::memcpy(copy.get(), rest.data(), rest.size());
    co_await asio::async_write(socket, asio::buffer(copy.get(), rest.size()), use_awaitable);
}

// Waits until `socket` may have bytes for us. Readiness is reported once per arrival
// (edge-triggered), so a socket whose last read filled the buffer may hold more without
// ever being reported again: it is read again at once, after letting the thread's other
// connections have their turn.
Task<> awaitReadable(tcp::socket& socket, bool lastReadFilled) {
    if (lastReadFilled) {
        co_await asio::post(co_await asio::this_coro::executor, use_awaitable);
    } else {
        co_await socket.async_wait(tcp::socket::wait_read, use_awaitable);
    }
}

// Passes on what `from` holds through the kernel pipe: how many bytes, 0 at the end of
// its stream, nullopt when it had nothing.
Task<std::optional<std::size_t>> spliceOnce(SplicePipe& pipe, tcp::socket& from, tcp::socket& to) {
    const std::optional<std::size_t> count = pipe.fill(from.native_handle());
    while (count && !pipe.drainInto(to.native_handle())) {
        co_await to.async_wait(tcp::socket::wait_write, use_awaitable);
    }
    co_return count;
}

// The same through the thread's shared buffer.
Task<std::optional<std::size_t>> copyOnce(tcp::socket& from, tcp::socket& to) {
    const std::optional<std::size_t> count = readNow(from, asio::buffer(scratch()));
    if (count && *count > 0) {
        co_await writeAll(to, {scratch().data(), *count});
    }
    co_return count;
}

// Copies from `from` to `to` until `from` ends its stream, which is passed on as a
// half-close. Once a read fills the buffer, the stream is taken for a bulk transfer and
// its bytes go through a kernel pipe instead, where the system has one: they are then
// never copied through the forwarder. A pipe takes a limited number of pieces, so any
// fill of it may have left more behind.
Task<> pump(tcp::socket& from, tcp::socket& to, Expiry& idle, Clock::duration idleSpan) {
    bool filled = false;
    bool bulk = false;
    std::unique_ptr<SplicePipe> pipe;
    for (;;) {
        co_await awaitReadable(from, filled);
        const std::optional<std::size_t> count =
            pipe ? co_await spliceOnce(*pipe, from, to) : co_await copyOnce(from, to);
        if (count == 0U) {
            break;
        }
        if (count) {
            idle.extend(idleSpan);
        }
        filled = count && (pipe || *count == kChunk);
        if (filled && !bulk) {
            bulk = true;
            pipe = SplicePipe::open();
        }
    }
    error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
}

} // namespace

void InputBuffer::consume(std::size_t count) {
    begin_ += std::min(count, size());
    if (begin_ == end_) {
        begin_ = end_ = 0;
        if (capacity_ > kKeptCapacity) {
            storage_.reset();
            capacity_ = 0;
        }
    }
}

void InputBuffer::reserve(std::size_t wanted) {
    if (end_ + wanted <= capacity_) {
        return;
    }
    const std::size_t held = size();
    if (begin_ > 0 && held + wanted <= capacity_) {
        std::memmove(storage_.get(), storage_.get() + begin_, held);
    } else {
        const std::size_t capacity =
            std::max(held + wanted, std::min<std::size_t>(2 * capacity_, kChunk));
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (held > 0) {
            std::memcpy(grown.get(), storage_.get() + begin_, held);
        }
        storage_ = std::move(grown);
        capacity_ = capacity;
    }
    begin_ = 0;
    end_ = held;
}

Task<bool> InputBuffer::readMore(tcp::socket& socket, std::size_t limit) {
    for (;;) {
        if (size() >= limit) {
            co_return false;
        }
        co_await awaitReadable(socket, lastReadFilled_);
        // Read into the shared buffer first: a wake-up with nothing to read, or the end of
        // the stream, then costs no storage of our own.
        const std::size_t room = std::min(limit - size(), kChunk);
        const std::optional<std::size_t> count =
            readNow(socket, asio::buffer(scratch().data(), room));
        lastReadFilled_ = count.value_or(0) == room;
        if (!count) {
            continue;
        }
        if (*count == 0) {
            co_return false;
        }
        reserve(*count);
        std::memcpy(storage_.get() + end_, scratch().data(), *count);
        end_ += *count;
        co_return true;
    }
}

Task<> writeAll(tcp::socket& socket, std::string_view bytes) {
    const std::size_t sent = writeNow(socket, bytes);
    if (sent < bytes.size()) {
        co_await writeRest(socket, bytes.substr(sent));
    }
}

Task<> expire(const Expiry& expiry) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (Clock::now() < expiry.at()) {
        timer.expires_at(expiry.at());
        co_await timer.async_wait(use_awaitable);
    }
}

Task<bool> carryFailure(Task<> work, std::exception_ptr& failure) {
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return true;
}

Task<bool> within(const Expiry& expiry, Task<> work) {
    using namespace asio::experimental::awaitable_operators;
    std::exception_ptr failure;
    const auto outcome = co_await (carryFailure(std::move(work), failure) || expire(expiry));
    if (outcome.index() != 0) {
        co_return false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return true;
}

Task<> relay(tcp::socket& a, tcp::socket& b, Expiry& idle, Clock::duration idleSpan) {
    using namespace asio::experimental::awaitable_operators;
    co_await (pump(a, b, idle, idleSpan) && pump(b, a, idle, idleSpan));
}

Task<> drain(tcp::socket& socket, std::size_t limit) {
    bool filled = false;
    for (std::size_t drained = 0; drained < limit;) {
        co_await awaitReadable(socket, filled);
        const std::optional<std::size_t> count = readNow(socket, asio::buffer(scratch()));
        filled = count.value_or(0) == kChunk;
        if (count && *count == 0) {
            co_return;
        }
        drained += count.value_or(0);
    }
}

void tuneSocket(tcp::socket& socket) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);
}

} // namespace velmora::tunnel
