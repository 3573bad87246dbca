/*
 * Keeps the held bytes in the window [begin_, end_) of storage_, which grows only when needed.
 * append and readFrom add at end_ through makeRoom, while consume and sendTo advance begin_. A
 * window that empties returns to offset zero.
 */
#include "relay_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace velmora::tunnel {

void RelayBuffer::makeRoom(std::size_t count) {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    if (storage_.size() - end_ >= count) {
        return;
    }
    // Slides the held bytes to the front before growing, so reads need no resize once storage
    // reaches kCapacity. For example, with 55536 bytes held at offset 10000 in 65536 bytes, a read
    // of the 10000 free bytes moves them to offset 0 and then fits.
    if (end_ > begin_) {
        std::memmove(storage_.data(), storage_.data() + begin_, end_ - begin_);
    }
    end_ -= begin_;
    begin_ = 0;
    if (storage_.size() - end_ < count) {
        storage_.resize(end_ + std::max(count, kCapacity - end_));
    }
}

void RelayBuffer::append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    makeRoom(bytes.size());
    std::memcpy(storage_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
}

void RelayBuffer::consume(std::size_t count) {
    begin_ += std::min(count, end_ - begin_);
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
}

ssize_t RelayBuffer::readFrom(int fd) {
    const std::size_t wanted = space();
    if (wanted == 0) {
        errno = EAGAIN; // a read of nothing would look like the end of the stream
        return -1;
    }
    makeRoom(wanted);
    const ssize_t count = ::read(fd, storage_.data() + end_, wanted);
    if (count > 0) {
        end_ += static_cast<std::size_t>(count);
    }
    return count;
}

ssize_t RelayBuffer::sendTo(int fd) {
    const ssize_t count = ::send(fd, storage_.data() + begin_, end_ - begin_, MSG_NOSIGNAL);
    if (count > 0) {
        consume(static_cast<std::size_t>(count));
    }
    return count;
}

} // namespace velmora::tunnel
