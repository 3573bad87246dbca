// Linux-only headers and names inside Linux blocks, portable code elsewhere: both passes
// accept it.
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/prctl.h>
#endif

int openUnixSocket() {
#if defined(__linux__)
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
#endif
}

int openEventQueue() {
#if defined(__linux__)
    return ::epoll_create1(EPOLL_CLOEXEC);
#else
    return -1;
#endif
}

void endWithParent() {
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}
