// macOS branches written the way ours are, against the Darwin stubs: both passes accept them.
// Fails when the stubs lose a name or a member our branches rely on.
#include <cstdint>
#include <optional>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/ucred.h>
#endif

// Reads the process's BSD info and joins its start seconds and microseconds into one count of
// microseconds, so a start at 1'000 s and 250'000 µs gives 1'000'250'000. It returns nothing when
// proc_pidinfo fills less than the whole struct, when the process is a zombie, and always off
// macOS.
std::optional<std::uint64_t> startTime(pid_t pid) {
#if defined(__APPLE__)
    proc_bsdinfo info{};
    if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != int(sizeof info) ||
        info.pbi_status == SZOMB) {
        return std::nullopt;
    }
    return std::uint64_t{info.pbi_start_tvsec} * 1'000'000 + info.pbi_start_tvusec;
#else
    (void)pid;
    return std::nullopt;
#endif
}

std::optional<int> clientPort(pid_t pid, int fd) {
#if defined(__APPLE__)
    socket_fdinfo socket{};
    const int size = static_cast<int>(PROC_PIDFDSOCKETINFO_SIZE);
    // Only a call that fills the whole socket_fdinfo and reports a TCP socket yields a port; UDP,
    // Unix and other kinds give nothing.
    if (::proc_pidfdinfo(pid, fd, PROC_PIDFDSOCKETINFO, &socket, size) != size ||
        socket.psi.soi_kind != SOCKINFO_TCP) {
        return std::nullopt;
    }
    const in_sockinfo& ends = socket.psi.soi_proto.pri_tcp.tcpsi_ini;
    // An IPv4 socket yields insi_lport and any other yields insi_fport, both left in network byte
    // order.
    return (ends.insi_vflag & INI_IPV4) != 0 ? ends.insi_lport : ends.insi_fport;
#else
    (void)pid;
    (void)fd;
    return std::nullopt;
#endif
}

// Returns the pid at the far end of a local socket only when LOCAL_PEERCRED and getpeereid agree
// on the peer's uid and that pid still resolves to an executable path. SO_NOSIGPIPE is set first,
// and its result is not checked.
std::optional<pid_t> peerProcess(int connection) {
#if defined(__APPLE__)
    int on = 1;
    ::setsockopt(connection, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    pid_t pid = 0;
    socklen_t length = sizeof pid;
    xucred credentials{};
    socklen_t credentialsLength = sizeof credentials;
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getsockopt(connection, SOL_LOCAL, LOCAL_PEERPID, &pid, &length) != 0 ||
        ::getsockopt(connection, SOL_LOCAL, LOCAL_PEERCRED, &credentials, &credentialsLength) !=
            0 ||
        ::getpeereid(connection, &uid, &gid) != 0 || credentials.cr_uid != uid) {
        return std::nullopt;
    }
    char path[PROC_PIDPATHINFO_MAXSIZE];
    // proc_pidpath returns the path's length, or zero or less on failure; the path itself is
    // discarded.
    if (::proc_pidpath(pid, path, sizeof path) <= 0) {
        return std::nullopt;
    }
    return pid;
#else
    (void)connection;
    return std::nullopt;
#endif
}
