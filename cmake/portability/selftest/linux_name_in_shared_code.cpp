// A Linux-only flag in code every platform compiles: both passes reject it.
#include <sys/socket.h>

int openUnixSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
