#if defined(__APPLE__)

#include "peer_owner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <libproc.h>
#include <sys/proc_info.h>
#include <unistd.h>

namespace velmora::tunnel {

// macOS has no lookup of a socket's owner by its four-tuple. Instead we look through the
// sockets of the user's own processes: when one of them holds the client end, the connection
// is ours; when none does, it belongs to some other user (or is gone), and either way it is
// not ours. Other users' processes are never looked at, so no privilege is needed.

namespace {

// libproc lists at most what fits; these bound how far a buffer grows to hold everything.
constexpr std::size_t kFirstEntries = 256;
constexpr std::size_t kMostEntries = std::size_t{1} << 20;
constexpr int kSocketInfoSize = static_cast<int>(PROC_PIDFDSOCKETINFO_SIZE);

// Fills `buffer` through `list`, which takes a buffer and its size in bytes and answers how
// many bytes it wrote (libproc's convention), growing the buffer while the list fills it
// completely: processes and descriptors come and go between two calls. Answers how many
// entries were written.
template <typename Entry, typename List>
std::size_t listInto(std::vector<Entry>& buffer, List list) {
    if (buffer.empty()) {
        buffer.resize(kFirstEntries);
    }
    for (;;) {
        const int bytes = list(buffer.data(), static_cast<int>(buffer.size() * sizeof(Entry)));
        if (bytes <= 0) {
            return 0;
        }
        const std::size_t count =
            std::min(static_cast<std::size_t>(bytes) / sizeof(Entry), buffer.size());
        if (count < buffer.size() || buffer.size() >= kMostEntries) {
            return count;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// One end of a socket as libproc reports it: the address by the socket's IP version, the
// port in network order. An IPv6 socket connected over IPv4 reports INI_IPV4.
TcpEndpoint endpointOf(std::uint8_t versions, const in_addr& v4, const in6_addr& v6, int port) {
    const auto hostPort = ntohs(static_cast<std::uint16_t>(port));
    return (versions & INI_IPV4) != 0 ? TcpEndpoint::fromV4(&v4, hostPort)
                                      : TcpEndpoint::fromV6(&v6, hostPort);
}

bool isClientEnd(const socket_fdinfo& socket, const TcpEndpoint& client,
                 const TcpEndpoint& server) {
    const socket_info& info = socket.psi;
    if (info.soi_kind != SOCKINFO_TCP ||
        (info.soi_family != AF_INET && info.soi_family != AF_INET6)) {
        return false;
    }
    const in_sockinfo& ends = info.soi_proto.pri_tcp.tcpsi_ini;
    return endpointOf(ends.insi_vflag, ends.insi_laddr.ina_46.i46a_addr4, ends.insi_laddr.ina_6,
                      ends.insi_lport) == client &&
           endpointOf(ends.insi_vflag, ends.insi_faddr.ina_46.i46a_addr4, ends.insi_faddr.ina_6,
                      ends.insi_fport) == server;
}

} // namespace

struct PeerOwnerLookup::State {
    // Kept between calls so that a lookup does not allocate once they have grown.
    std::vector<pid_t> processes;
    std::vector<proc_fdinfo> descriptors;

    bool anyOwnProcessHolds(const TcpEndpoint& client, const TcpEndpoint& server) {
        const uid_t user = getuid();
        const std::size_t count = listInto(processes, [user](pid_t* buffer, int size) {
            return proc_listpids(PROC_UID_ONLY, user, buffer, size);
        });
        for (std::size_t i = 0; i < count; ++i) {
            if (processes[i] > 0 && holds(processes[i], client, server)) {
                return true;
            }
        }
        return false;
    }

    // Whether `process` has a descriptor on the client end of the connection. A process that
    // ends while we look simply answers nothing.
    bool holds(pid_t process, const TcpEndpoint& client, const TcpEndpoint& server) {
        const std::size_t count = listInto(descriptors, [process](proc_fdinfo* buffer, int size) {
            return proc_pidinfo(process, PROC_PIDLISTFDS, 0, buffer, size);
        });
        for (std::size_t i = 0; i < count; ++i) {
            if (descriptors[i].proc_fdtype != PROX_FDTYPE_SOCKET) {
                continue;
            }
            socket_fdinfo socket{};
            if (proc_pidfdinfo(process, descriptors[i].proc_fd, PROC_PIDFDSOCKETINFO, &socket,
                               kSocketInfoSize) == kSocketInfoSize &&
                isClientEnd(socket, client, server)) {
                return true;
            }
        }
        return false;
    }
};

PeerOwnerLookup::PeerOwnerLookup()
    : state_(std::make_unique<State>()) {}

PeerOwnerLookup::~PeerOwnerLookup() = default;

std::optional<uid_t> PeerOwnerLookup::ownerOf(const TcpEndpoint& client,
                                              const TcpEndpoint& server) {
    if (client.isV4() != server.isV4() || !state_->anyOwnProcessHolds(client, server)) {
        return std::nullopt;
    }
    return getuid();
}

} // namespace velmora::tunnel

#endif
