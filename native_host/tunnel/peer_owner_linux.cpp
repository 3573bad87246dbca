#if defined(__linux__)

#include "peer_owner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <string>

#include <sys/time.h>
#include <unistd.h>

namespace velmora::tunnel {

namespace {

// The kernel's TCP states (include/net/tcp_states.h) that no program owns: the kernel keeps
// these for a closed connection or a half-open one and reports uid 0 for them, which must not
// pass for root's socket.
constexpr unsigned kTimeWait = 6;
constexpr unsigned kNewSynReceived = 12;

bool hasOwner(unsigned state) {
    return state != kTimeWait && state != kNewSynReceived;
}

// The kernel answers a socket diagnostics request while handling the send, so its reply is
// queued before sendto returns; the timeout only guards against a kernel that does otherwise.
constexpr timeval kReplyTimeout{0, 200'000};
// Any process may send to our netlink port; a few such strays are skipped before giving up.
// (Replies to earlier requests cannot be among them: a failed exchange closes the socket.)
constexpr int kRepliesRead = 4;
// Comfortably more than one inet_diag_msg with the attributes the kernel always adds.
constexpr std::size_t kReplyBuffer = 8192;

void putAddress(const TcpEndpoint& endpoint, __be32 (&words)[4]) {
    if (endpoint.isV4()) {
        std::memcpy(&words[0], endpoint.address.data() + 12, 4);
    } else {
        std::memcpy(words, endpoint.address.data(), 16);
    }
}

TcpEndpoint endpointOf(std::uint8_t family, const __be32 (&words)[4], __be16 port) {
    return family == AF_INET ? TcpEndpoint::fromV4(words, ntohs(port))
                             : TcpEndpoint::fromV6(words, ntohs(port));
}

struct DiagnosticsRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// One exact lookup: the TCP socket whose source is `client` and whose destination is
// `server`. An IPv4 pair is asked as AF_INET; the kernel's IPv4 lookup also finds an IPv6
// socket that carries IPv4 traffic.
DiagnosticsRequest requestFor(const TcpEndpoint& client, const TcpEndpoint& server,
                              std::uint32_t sequence) {
    DiagnosticsRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = client.isV4() ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = htons(client.port);
    request.body.id.idiag_dport = htons(server.port);
    putAddress(client, request.body.id.idiag_src);
    putAddress(server, request.body.id.idiag_dst);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// What the kernel said about one four-tuple.
struct Answer {
    bool answered = false; // false: the exchange failed, the kernel's word is unknown
    std::optional<uid_t> owner;
};

constexpr Answer kUnanswered{};
constexpr Answer kNotFound{true, std::nullopt};

// The kernel's reply, already known to answer our request. An exact lookup that finds no
// established socket falls back to a listener on the client's address and port, so the
// socket it describes must be checked against the four-tuple asked for.
Answer readReply(const char* reply, std::size_t length, const TcpEndpoint& client,
                 const TcpEndpoint& server) {
    nlmsghdr header;
    std::memcpy(&header, reply, sizeof header);
    if (header.nlmsg_type == NLMSG_ERROR && length >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        nlmsgerr error;
        std::memcpy(&error, reply + NLMSG_HDRLEN, sizeof error);
        return error.error == -ENOENT ? kNotFound : kUnanswered;
    }
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || length < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return kUnanswered;
    }
    inet_diag_msg message;
    std::memcpy(&message, reply + NLMSG_HDRLEN, sizeof message);
    const TcpEndpoint local =
        endpointOf(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
    const TcpEndpoint remote =
        endpointOf(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
    if (local != client || remote != server || !hasOwner(message.idiag_state)) {
        return kNotFound;
    }
    return {true, message.idiag_uid};
}

int openDiagnostics(std::uint32_t& port) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    socklen_t length = sizeof self;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyTimeout, sizeof kReplyTimeout) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0) {
        close(fd);
        return -1;
    }
    port = self.nl_pid;
    return fd;
}

// Reads the whole of a /proc file; empty when it cannot be read.
std::string fileText(const char* path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename Number> std::optional<Number> numberFrom(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The next word of `line`, which is left holding what follows it.
std::string_view nextField(std::string_view& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// An address as the kernel prints it: "0100007F:1F90" for IPv4, 32 hex digits before the
// colon for IPv6. Each group of eight digits is a 32-bit word of the address in network
// order, printed as a number in host order, so reading it as a number and storing that number
// in host order gives back the address's bytes.
std::optional<TcpEndpoint> procEndpoint(std::string_view field) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || (colon != 8 && colon != 32)) {
        return std::nullopt;
    }
    const auto port = numberFrom<std::uint16_t>(field.substr(colon + 1), 16);
    if (!port) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < colon / 8; ++i) {
        const auto word = numberFrom<std::uint32_t>(field.substr(8 * i, 8), 16);
        if (!word) {
            return std::nullopt;
        }
        words[i] = *word;
    }
    return colon == 8 ? TcpEndpoint::fromV4(words.data(), *port)
                      : TcpEndpoint::fromV6(words.data(), *port);
}

struct ProcSocket {
    TcpEndpoint local;
    TcpEndpoint remote;
    unsigned state = 0;
    uid_t uid = 0;
};

// One line of the table: "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
std::optional<ProcSocket> procSocket(std::string_view line) {
    std::array<std::string_view, 8> fields;
    for (std::string_view& field : fields) {
        field = nextField(line);
    }
    const auto local = procEndpoint(fields[1]);
    const auto remote = procEndpoint(fields[2]);
    const auto state = numberFrom<unsigned>(fields[3], 16);
    const auto uid = numberFrom<uid_t>(fields[7], 10);
    if (!local || !remote || !state || !uid) {
        return std::nullopt;
    }
    return ProcSocket{*local, *remote, *state, *uid};
}

} // namespace

struct PeerOwnerLookup::State {
    bool procFallback = true;
    int netlink = -1;
    std::uint32_t port = 0; // our netlink port, which the kernel's replies are addressed to
    std::uint32_t sequence = 0;

    ~State() { closeNetlink(); }

    void closeNetlink() {
        if (netlink >= 0) {
            close(netlink);
            netlink = -1;
        }
    }

    // Asks the kernel; after a failed exchange the socket is closed so that the next call
    // starts on a fresh one.
    Answer ask(const TcpEndpoint& client, const TcpEndpoint& server) {
        if (netlink < 0) {
            netlink = openDiagnostics(port);
        }
        if (netlink < 0) {
            return kUnanswered;
        }
        const Answer answer = exchange(client, server);
        if (!answer.answered) {
            closeNetlink();
        }
        return answer;
    }

    Answer exchange(const TcpEndpoint& client, const TcpEndpoint& server) {
        const DiagnosticsRequest request = requestFor(client, server, ++sequence);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                   sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
            return kUnanswered;
        }
        alignas(nlmsghdr) char reply[kReplyBuffer];
        for (int read = 0; read < kRepliesRead; ++read) {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(netlink, reply, sizeof reply, MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 || static_cast<std::size_t>(got) > sizeof reply) {
                return kUnanswered;
            }
            if (isOurReply(reply, static_cast<std::size_t>(got), from)) {
                return readReply(reply, static_cast<std::size_t>(got), client, server);
            }
        }
        return kUnanswered;
    }

    // A reply counts only when it comes from the kernel (port 0) and carries our port and this
    // request's sequence number.
    bool isOurReply(const char* reply, std::size_t length, const sockaddr_nl& from) const {
        if (from.nl_pid != 0 || length < NLMSG_HDRLEN) {
            return false;
        }
        nlmsghdr header;
        std::memcpy(&header, reply, sizeof header);
        return header.nlmsg_len <= length && header.nlmsg_seq == sequence &&
               header.nlmsg_pid == port;
    }
};

PeerOwnerLookup::PeerOwnerLookup()
    : PeerOwnerLookup(true) {}

PeerOwnerLookup::PeerOwnerLookup(bool procFallback)
    : state_(std::make_unique<State>()) {
    state_->procFallback = procFallback;
}

PeerOwnerLookup::~PeerOwnerLookup() = default;

std::optional<uid_t> PeerOwnerLookup::ownerOf(const TcpEndpoint& client,
                                              const TcpEndpoint& server) {
    if (client.isV4() != server.isV4()) {
        return std::nullopt;
    }
    const Answer answer = state_->ask(client, server);
    if (answer.answered || !state_->procFallback) {
        return answer.owner;
    }
    return ownerFromProcNetTcp(client, server);
}

std::optional<uid_t> ownerFromProcNetTcp(std::string_view table, const TcpEndpoint& client,
                                         const TcpEndpoint& server) {
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        const auto socket = procSocket(table.substr(0, end));
        table.remove_prefix(std::min(end + 1, table.size()));
        if (socket && socket->local == client && socket->remote == server &&
            hasOwner(socket->state)) {
            return socket->uid;
        }
    }
    return std::nullopt;
}

// An IPv4 connection of an IPv6 socket is listed in tcp6 with IPv4-mapped addresses, so an
// IPv4 pair is looked for in both tables.
std::optional<uid_t> ownerFromProcNetTcp(const TcpEndpoint& client, const TcpEndpoint& server) {
    if (client.isV4()) {
        if (auto owner = ownerFromProcNetTcp(fileText("/proc/net/tcp"), client, server)) {
            return owner;
        }
    }
    return ownerFromProcNetTcp(fileText("/proc/net/tcp6"), client, server);
}

} // namespace velmora::tunnel

#endif
