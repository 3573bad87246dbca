#include "peer_owner.h"

#include <bit>
#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::tunnel {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// `text` is an IPv4 or IPv6 literal.
SocketAddress addressOf(const std::string& text, std::uint16_t port) {
    SocketAddress address;
    if (text.find(':') == std::string::npos) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) {
            throw std::invalid_argument(text);
        }
        std::memcpy(&address.storage, &v4, sizeof v4);
        address.length = sizeof v4;
    } else {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) != 1) {
            throw std::invalid_argument(text);
        }
        std::memcpy(&address.storage, &v6, sizeof v6);
        address.length = sizeof v6;
    }
    return address;
}

TcpEndpoint endpointOf(const std::string& text, std::uint16_t port) {
    const SocketAddress address = addressOf(text, port);
    return *TcpEndpoint::from(address.get(), address.length);
}

// A TCP listener on `address` at a port the system chooses. An IPv4-mapped address
// (::ffff:127.0.0.1) makes a dual-stack IPv6 listener that takes IPv4 connections.
class Listener {
public:
    explicit Listener(const std::string& address)
        : address_(address) {
        const SocketAddress bound = addressOf(address, 0);
        socket_ = Descriptor(::socket(bound.family(), SOCK_STREAM, 0));
        const int off = 0;
        if (socket_.get() < 0 ||
            (bound.family() == AF_INET6 &&
             setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
            bind(socket_.get(), bound.get(), bound.length) != 0 || listen(socket_.get(), 8) != 0) {
            fail("listen");
        }
        SocketAddress local;
        local.length = sizeof local.storage;
        if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local.storage),
                        &local.length) != 0) {
            fail("getsockname");
        }
        port_ = TcpEndpoint::from(local.get(), local.length)->port;
    }

    std::uint16_t port() const { return port_; }
    TcpEndpoint endpoint() const { return endpointOf(address_, port_); }

    Descriptor accept() const {
        Descriptor accepted(::accept(socket_.get(), nullptr, nullptr));
        if (accepted.get() < 0) {
            fail("accept");
        }
        return accepted;
    }

private:
    std::string address_;
    Descriptor socket_;
    std::uint16_t port_ = 0;
};

Descriptor connectTo(const std::string& address, std::uint16_t port) {
    const SocketAddress target = addressOf(address, port);
    Descriptor client(::socket(target.family(), SOCK_STREAM, 0));
    if (client.get() < 0 || ::connect(client.get(), target.get(), target.length) != 0) {
        fail("connect");
    }
    return client;
}

// The two ends of an accepted connection as the forwarder sees them.
struct Ends {
    TcpEndpoint client;
    TcpEndpoint server;
};

Ends endsOf(int accepted) {
    SocketAddress peer;
    SocketAddress local;
    peer.length = local.length = sizeof(sockaddr_storage);
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer.storage), &peer.length) != 0 ||
        getsockname(accepted, reinterpret_cast<sockaddr*>(&local.storage), &local.length) != 0) {
        fail("getpeername");
    }
    return {*TcpEndpoint::from(peer.get(), peer.length),
            *TcpEndpoint::from(local.get(), local.length)};
}

// Each answer is checked through the lookup the forwarder uses and, on Linux, through the
// /proc/net/tcp reading it falls back to.
enum class Path { lookup, procNetTcp };

// Asks through one path. On Linux the lookup is kept from falling back to /proc, so that an
// answer it gives came over netlink.
class Asker {
public:
    explicit Asker(Path path)
        : path_(path) {}

    std::optional<uid_t> ownerOf(const TcpEndpoint& client, const TcpEndpoint& server) {
#if defined(__linux__)
        if (path_ == Path::procNetTcp) {
            return ownerFromProcNetTcp(client, server);
        }
#endif
        return lookup_.ownerOf(client, server);
    }
    std::optional<uid_t> ownerOf(const Ends& ends) {
        return ownerOf(ends.client, ends.server);
    }

private:
    Path path_;
#if defined(__linux__)
    PeerOwnerLookup lookup_{false};
#else
    PeerOwnerLookup lookup_;
#endif
};

std::vector<Path> allPaths() {
#if defined(__linux__)
    return {Path::lookup, Path::procNetTcp};
#else
    return {Path::lookup};
#endif
}

std::string pathName(Path path) {
    return path == Path::lookup ? "Lookup" : "ProcNetTcp";
}

struct Route {
    const char* name;
    const char* listenOn;
    const char* connectTo;
};

const Route kRoutes[] = {
    {"IPv4", "127.0.0.1", "127.0.0.1"},
    {"IPv4OtherLoopbackAddress", "127.0.0.5", "127.0.0.5"},
    {"IPv6", "::1", "::1"},
    // The accepted socket reports the IPv4 client as ::ffff:127.0.0.1.
    {"IPv4ClientOfDualStackListener", "::ffff:127.0.0.1", "127.0.0.1"},
    // The client's own socket is IPv6 carrying IPv4; the kernel files it with IPv4 sockets.
    {"IPv4MappedClient", "::ffff:127.0.0.1", "::ffff:127.0.0.1"},
};

void PrintTo(const Route& route, std::ostream* out) {
    *out << route.name;
}

class OwnConnection : public ::testing::TestWithParam<std::tuple<Route, Path>> {};

TEST_P(OwnConnection, BelongsToThisUser) {
    const auto [route, path] = GetParam();
    Asker asker(path);
    const Listener listener(route.listenOn);
    const Descriptor client = connectTo(route.connectTo, listener.port());
    const Descriptor accepted = listener.accept();

    EXPECT_EQ(asker.ownerOf(endsOf(accepted.get())), getuid());
}

INSTANTIATE_TEST_SUITE_P(Routes, OwnConnection,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::ValuesIn(allPaths())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    pathName(std::get<1>(info.param));
                         });

// A process of the user nobody that connects to `target` and keeps its connection open
// until this object goes away.
class NobodysClient {
public:
    explicit NobodysClient(const SocketAddress& target) {
        int report[2];
        int hold[2];
        if (pipe(report) != 0 || pipe(hold) != 0) {
            fail("pipe");
        }
        Descriptor reportRead(report[0]);
        Descriptor reportWrite(report[1]);
        Descriptor holdRead(hold[0]);
        hold_ = Descriptor(hold[1]);
        child_ = fork();
        if (child_ < 0) {
            fail("fork");
        }
        if (child_ == 0) {
            // The child waits for end of file on `hold`, so it must not keep a write end.
            ::close(hold_.get());
            ::close(reportRead.get());
            runChild(target, reportWrite.get(), holdRead.get());
        }
        reportWrite.reset();
        char result = 0;
        connected_ = read(reportRead.get(), &result, 1) == 1 && result == 'c';
    }

    ~NobodysClient() {
        hold_.reset();
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
    }

    NobodysClient(const NobodysClient&) = delete;
    NobodysClient& operator=(const NobodysClient&) = delete;

    bool connected() const { return connected_; }

private:
    // Only async-signal-safe calls: the test process may have other threads.
    [[noreturn]] static void runChild(const SocketAddress& target, int report, int hold) {
        char result = 'f';
        if (setgid(kNogroup) == 0 && setuid(kNobody) == 0) {
            const int fd = ::socket(target.family(), SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, target.get(), target.length) == 0) {
                result = 'c';
            }
        }
        if (write(report, &result, 1) != 1) {
            _exit(1);
        }
        char ignored = 0;
        while (read(hold, &ignored, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }

    pid_t child_ = -1;
    Descriptor hold_;
    bool connected_ = false;
};

class OtherUsersConnection : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherUsersConnection, BelongsToThatUserAndOurAcceptedEndToUs) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "connecting as the user nobody needs root";
    }
    const Listener listener(GetParam());
    const NobodysClient nobody(addressOf(GetParam(), listener.port()));
    ASSERT_TRUE(nobody.connected());
    const Descriptor accepted = listener.accept();
    const Ends ends = endsOf(accepted.get());

    PeerOwnerLookup lookup;
    EXPECT_EQ(lookup.ownerOfPeer(accepted.get()), kNobody);
    for (const Path path : allPaths()) {
        SCOPED_TRACE(pathName(path));
        Asker asker(path);
        EXPECT_EQ(asker.ownerOf(ends), kNobody);
        EXPECT_EQ(asker.ownerOf(ends.server, ends.client), getuid());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, OtherUsersConnection, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) {
                             return std::string(info.param).find(':') == std::string::npos ? "IPv4"
                                                                                           : "IPv6";
                         });

class NobodysFourTuple : public ::testing::TestWithParam<Path> {
protected:
    // After a miss the same lookup still finds a live connection.
    void expectStillAnswers(Asker& asker) {
        const Descriptor client = connectTo("127.0.0.1", listener_.port());
        const Descriptor accepted = listener_.accept();
        EXPECT_EQ(asker.ownerOf(endsOf(accepted.get())), getuid());
    }

    Listener listener_{"127.0.0.1"};
};

TEST_P(NobodysFourTuple, IsNotFound) {
    Asker asker(GetParam());
    const TcpEndpoint listening = listener_.endpoint();
    const TcpEndpoint unused = endpointOf("127.0.0.1", 40000);

    {
        SCOPED_TRACE("a client nobody connected from");
        EXPECT_EQ(asker.ownerOf(unused, listening), std::nullopt);
        expectStillAnswers(asker);
    }
    {
        // The kernel's exact lookup falls back to a listener on the client's address and port.
        SCOPED_TRACE("our listener as the client end");
        EXPECT_EQ(asker.ownerOf(listening, unused), std::nullopt);
        expectStillAnswers(asker);
    }
}

// The client closes first, so its end waits in TIME_WAIT, which the kernel reports as owned
// by uid 0: it must not pass for root's connection.
TEST_P(NobodysFourTuple, IsNotFoundOnceTheClientHasClosed) {
    Asker asker(GetParam());
    const Descriptor client = connectTo("127.0.0.1", listener_.port());
    Descriptor accepted = listener_.accept();
    const Ends ends = endsOf(accepted.get());
    char byte = 0;
    ASSERT_EQ(shutdown(client.get(), SHUT_WR), 0);
    ASSERT_EQ(read(accepted.get(), &byte, 1), 0);
    accepted.reset();
    // Our end of file means the server's FIN has arrived and moved the client to TIME_WAIT.
    ASSERT_EQ(read(client.get(), &byte, 1), 0);

    EXPECT_EQ(asker.ownerOf(ends), std::nullopt);
    expectStillAnswers(asker);
}

INSTANTIATE_TEST_SUITE_P(Paths, NobodysFourTuple, ::testing::ValuesIn(allPaths()),
                         [](const auto& info) { return pathName(info.param); });

#if defined(__linux__)

// As a little-endian kernel writes them: each 32-bit word of an address is printed as a
// number in host order, ports as numbers.
constexpr std::string_view kProcNetTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
    "0 1001 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0500007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        "
    "0 1002 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0500007F:9C41 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        "
    "0 0 3 0000000000000000\n";

constexpr std::string_view kProcNetTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:1F90 01 "
    "00000000:00000000 00:00000000 00000000  1001        0 2001 1 0000000000000000 20 4 30 10 -1\n"
    "   1: 0000000000000000FFFF00000500007F:9C42 0000000000000000FFFF00000100007F:1F90 01 "
    "00000000:00000000 00:00000000 00000000  1002        0 2002 1 0000000000000000 20 4 30 10 -1\n"
    "   2: B80D0120000000000000000001000000:D431 B80D0120000000000000000002000000:01BB 01 "
    "00000000:00000000 00:00000000 00000000  1003        0 2003 1 0000000000000000 20 4 30 10 -1\n";

TEST(ProcNetTcpTable, IsReadInTheKernelsByteOrder) {
    if constexpr (std::endian::native != std::endian::little) {
        GTEST_SKIP() << "the table is written as a little-endian kernel writes it";
    }
    struct Case {
        std::string_view table;
        TcpEndpoint client;
        TcpEndpoint server;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {kProcNetTcp, endpointOf("127.0.0.5", 40000), endpointOf("127.0.0.1", 8080), 1000},
        // The same address with its bytes the other way round.
        {kProcNetTcp, endpointOf("5.0.0.127", 40000), endpointOf("1.0.0.127", 8080), std::nullopt},
        // TIME_WAIT: the kernel prints uid 0 for it.
        {kProcNetTcp, endpointOf("127.0.0.5", 40001), endpointOf("127.0.0.1", 8080), std::nullopt},
        {kProcNetTcp6, endpointOf("::1", 50000), endpointOf("::1", 8080), 1001},
        {kProcNetTcp6, endpointOf("127.0.0.5", 40002), endpointOf("127.0.0.1", 8080), 1002},
        {kProcNetTcp6, endpointOf("2001:db8::1", 54321), endpointOf("2001:db8::2", 443), 1003},
        {kProcNetTcp6, endpointOf("2001:db8::2", 443), endpointOf("2001:db8::1", 54321),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.client.address) + " port " +
                     std::to_string(c.client.port));
        EXPECT_EQ(ownerFromProcNetTcp(c.table, c.client, c.server), c.owner);
    }
}

#endif

} // namespace
} // namespace velmora::tunnel
