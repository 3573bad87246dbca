#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace velmora::tunnel {

// A kernel pipe through which one direction of a relay moves its bytes from socket to
// socket without copying them through the forwarder (Linux's splice). Where the system
// has no such call, or no descriptor is left for the pipe, there is none and the relay
// copies as before.
class SplicePipe {
public:
    // nullptr when bytes cannot be moved this way here and now.
    static std::unique_ptr<SplicePipe> open();
    ~SplicePipe();
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    // At most this many bytes are taken in at once.
    static constexpr std::size_t kCapacity = 64 * 1024;

    // Takes in what socket `from` holds, when the pipe is empty: how many bytes, 0 at the
    // end of its stream, nullopt when it has nothing now. Throws on a broken connection.
    std::optional<std::size_t> fill(int from);
    // Passes on what the pipe holds to socket `to`, as much as it takes now: whether the
    // pipe is empty. Throws on a broken connection.
    bool drainInto(int to);

private:
    SplicePipe(int readEnd, int writeEnd)
        : read_(readEnd)
        , write_(writeEnd) {}

    int read_;
    int write_;
    std::size_t held_ = 0;
};

} // namespace velmora::tunnel
