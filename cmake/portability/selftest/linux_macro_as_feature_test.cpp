// Testing whether a Linux-only flag exists still names it outside a Linux block; macOS has
// its own way (SO_NOSIGPIPE), which the branch should name instead.
#include <sys/socket.h>

int sendFlags() {
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0;
#endif
}
