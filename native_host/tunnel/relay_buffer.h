#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velmora::tunnel {

// Bytes on their way from one socket to another. Reading stops once it holds
// kCapacity bytes, so that a fast sender can never make us buffer without bound: its
// socket is simply not read until the slow side has taken some.
class RelayBuffer {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    std::string_view data() const { return {storage_.data() + begin_, end_ - begin_}; }
    bool empty() const { return begin_ == end_; }
    bool full() const { return end_ - begin_ >= kCapacity; }
    std::size_t space() const { return full() ? 0 : kCapacity - (end_ - begin_); }

    void append(std::string_view bytes);
    void consume(std::size_t count);

    // One read() into the free space: its result (0 at end of stream, -1 with errno).
    ssize_t readFrom(int fd);
    // One send() of what is held: its result (-1 with errno).
    ssize_t sendTo(int fd);

private:
    void makeRoom(std::size_t count);

    std::vector<char> storage_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace velmora::tunnel
