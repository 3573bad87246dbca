#include "splice_pipe.h"

#include <boost/system/system_error.hpp>
#include <cerrno>

#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#endif

namespace velmora::tunnel {

namespace {

[[noreturn]] void throwBroken() {
    throw boost::system::system_error(errno, boost::system::system_category());
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

SplicePipe::~SplicePipe() {
    ::close(read_);
    ::close(write_);
}

#if defined(__linux__)

std::unique_ptr<SplicePipe> SplicePipe::open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr; // out of descriptors: copying still works
    }
    return std::unique_ptr<SplicePipe>(new SplicePipe(ends[0], ends[1]));
}

std::optional<std::size_t> SplicePipe::fill(int from) {
    for (;;) {
        const ssize_t moved =
            ::splice(from, nullptr, write_, nullptr, kCapacity, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved >= 0) {
            held_ = static_cast<std::size_t>(moved);
            return held_;
        }
        if (errno == EINTR) {
            continue;
        }
        if (wouldBlock()) {
            return std::nullopt;
        }
        throwBroken();
    }
}

bool SplicePipe::drainInto(int to) {
    while (held_ > 0) {
        const ssize_t moved =
            ::splice(read_, nullptr, to, nullptr, held_, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            held_ -= static_cast<std::size_t>(moved);
        } else if (moved < 0 && errno == EINTR) {
            continue;
        } else if (moved < 0 && wouldBlock()) {
            return false;
        } else {
            throwBroken();
        }
    }
    return true;
}

#else

std::unique_ptr<SplicePipe> SplicePipe::open() {
    return nullptr;
}

std::optional<std::size_t> SplicePipe::fill(int) {
    return std::nullopt;
}

bool SplicePipe::drainInto(int) {
    return true;
}

#endif

} // namespace velmora::tunnel
