#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace velmora::tunnel {

// One TCP endpoint as the kernel sees it. The address is kept as 16 bytes in network order,
// an IPv4 address in its IPv4-mapped IPv6 form (::ffff:a.b.c.d): a dual-stack socket reports
// an IPv4 peer that way, and with one form both reports of the same peer compare equal.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0; // host order

    bool isV4() const {
        constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(address.data(), mappedPrefix.data(), mappedPrefix.size()) == 0;
    }

    // From the 4 bytes of an IPv4 address or the 16 of an IPv6 one, in network order.
    static TcpEndpoint fromV4(const void* address, std::uint16_t port) {
        TcpEndpoint endpoint;
        endpoint.address[10] = 0xff;
        endpoint.address[11] = 0xff;
        std::memcpy(endpoint.address.data() + 12, address, 4);
        endpoint.port = port;
        return endpoint;
    }
    static TcpEndpoint fromV6(const void* address, std::uint16_t port) {
        TcpEndpoint endpoint;
        std::memcpy(endpoint.address.data(), address, 16);
        endpoint.port = port;
        return endpoint;
    }

    // The endpoint of an AF_INET or AF_INET6 socket address; nullopt for any other family.
    static std::optional<TcpEndpoint> from(const sockaddr* address, socklen_t length);

    friend bool operator==(const TcpEndpoint&, const TcpEndpoint&) = default;
};

// Finds the owner (uid) of a local TCP socket by its four-tuple, so that the forwarder serves
// only its own user's programs. One object per thread (it may keep a netlink socket open);
// not thread-safe.
class PeerOwnerLookup {
public:
    PeerOwnerLookup();
#if defined(__linux__)
    // Linux: `procFallback` says whether /proc/net/tcp is read when the kernel's socket
    // diagnostics cannot be reached over netlink (a locked-down container may refuse the
    // socket). The default constructor allows it; tests turn it off to know that an answer
    // came over netlink.
    explicit PeerOwnerLookup(bool procFallback);
#endif
    ~PeerOwnerLookup();
    PeerOwnerLookup(const PeerOwnerLookup&) = delete;
    PeerOwnerLookup& operator=(const PeerOwnerLookup&) = delete;

    // The uid owning the socket whose local end is `client` and whose remote end is `server`:
    // the program that connected to us. For an accepted socket, `client` is its remote end and
    // `server` its local end. nullopt when no such socket is found, which the caller must take
    // as "not ours".
    std::optional<uid_t> ownerOf(const TcpEndpoint& client, const TcpEndpoint& server);

    // The owner of the program at the other end of the accepted TCP socket `accepted`.
    std::optional<uid_t> ownerOfPeer(int accepted);

private:
    struct State;
    std::unique_ptr<State> state_;
};

#if defined(__linux__)
// The owner by a table in the text of /proc/net/tcp or /proc/net/tcp6; nullopt when no line
// has `client` as its local and `server` as its remote address.
std::optional<uid_t> ownerFromProcNetTcp(std::string_view table, const TcpEndpoint& client,
                                         const TcpEndpoint& server);
// The same over this system's own /proc/net/tcp and /proc/net/tcp6.
std::optional<uid_t> ownerFromProcNetTcp(const TcpEndpoint& client, const TcpEndpoint& server);
#endif

inline std::optional<TcpEndpoint> TcpEndpoint::from(const sockaddr* address, socklen_t length) {
    if (address == nullptr) {
        return std::nullopt;
    }
    if (address->sa_family == AF_INET && length >= socklen_t{sizeof(sockaddr_in)}) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        return fromV4(&v4.sin_addr, ntohs(v4.sin_port));
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t{sizeof(sockaddr_in6)}) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        return fromV6(&v6.sin6_addr, ntohs(v6.sin6_port));
    }
    return std::nullopt;
}

inline std::optional<uid_t> PeerOwnerLookup::ownerOfPeer(int accepted) {
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        return std::nullopt;
    }
    const auto client = TcpEndpoint::from(reinterpret_cast<const sockaddr*>(&peer), peerLength);
    const auto server = TcpEndpoint::from(reinterpret_cast<const sockaddr*>(&local), localLength);
    if (!client || !server) {
        return std::nullopt;
    }
    return ownerOf(*client, *server);
}

} // namespace velmora::tunnel
