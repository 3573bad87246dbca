// Forced into every file the portability check compiles (see cmake/VelmoraLint.cmake), right
// after the file's own system and library headers (its generated prelude). From here on the
// file sees a Unix that is not Linux: its `#if defined(__linux__)` blocks drop out, and a
// Linux-only name anywhere else is an error. With VELMORA_PORTABILITY_MACOS that Unix is macOS,
// its `#if defined(__APPLE__)` branches compiled against darwin_stubs.h.

// The headers that declare the names below come first, so that no system header trips the
// poison when it is included again later. <cstddef> brings libstdc++'s configuration, the
// one standard header that reads __linux__.
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// glibc spells some of these as macros too; a macro must be undefined before it is poisoned.
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef MSG_MORE
#undef SO_PEERCRED
#undef PR_SET_PDEATHSIG

// Descriptor flags Darwin lacks: set close-on-exec and non-blocking with fcntl instead.
// (A name is added to a group when we meet it; Darwin's own headers are the reference.)
#pragma GCC poison SOCK_CLOEXEC SOCK_NONBLOCK accept4 pipe2 dup3
// Send flags: Darwin sets SO_NOSIGPIPE on the socket instead, and has no MSG_MORE.
#pragma GCC poison MSG_NOSIGNAL MSG_MORE
// The peer of a Unix socket: Darwin has getpeereid and LOCAL_PEERCRED instead.
#pragma GCC poison SO_PEERCRED ucred
// Event loops and the descriptors they wait on: Darwin has kqueue.
#pragma GCC poison epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait ppoll
#pragma GCC poison eventfd signalfd timerfd_create timerfd_settime timerfd_gettime
#pragma GCC poison inotify_init inotify_init1 inotify_add_watch inotify_rm_watch
// Process control.
#pragma GCC poison prctl PR_SET_PDEATHSIG

#undef __linux__
#undef __linux
#undef linux
#undef __gnu_linux__

#if defined(VELMORA_PORTABILITY_MACOS)
#define __APPLE__ 1
#include "darwin_stubs.h"
#endif
