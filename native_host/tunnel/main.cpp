// velmora-tunnel: the per-user local forwarder. Listens on 127.0.0.1 without
// authentication and forwards every connection to the upstream proxy it reads on
// standard input, with that proxy's credentials.
#include "tunnel_options.h"
#include "tunnel_server.h"
#include "upstream.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace velmora::tunnel;

int stopPipe[2] = {-1, -1};

extern "C" void requestStop(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
}

void installSignals() {
    if (::pipe(stopPipe) != 0) {
        throw std::runtime_error("cannot create the stop pipe");
    }
    for (int fd : stopPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Each relay holds two descriptors; the usual soft limit of 256 (macOS) or 1024 would
// cap the number of connections long before memory does.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void redirectToNull(int fd) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, fd);
    ::close(null);
}

// Leaves the starter's session and process group, so that the starter's exit, its
// terminal closing or a signal to its group leaves the forwarder running. The child
// inherits the listener, which already accepts connections. Returns in the child only.
void detach(pid_t& pid) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child > 0) {
        pid = child;
        return;
    }
    ::setsid();
    pid = 0;
}

void announce(const TunnelServer& server, pid_t pid, const std::string& controlPath) {
    const nlohmann::ordered_json line = {
        {"port", server.port()}, {"pid", pid}, {"control", controlPath}};
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int serve(const std::vector<std::string>& arguments) {
    const TunnelOptions options = parseTunnelOptions(arguments);
    const Upstream upstream = upstreamFromJson(readSettingsText(STDIN_FILENO));
    raiseDescriptorLimit();
    installSignals();
    TunnelServer server(upstream);
    server.listen(options.port);
    const std::string controlPath =
        options.controlPath.empty() ? defaultControlPath(server.port()) : options.controlPath;
    server.listenForStatus(controlPath);
    pid_t pid = ::getpid();
    if (options.detach) {
        detach(pid);
        if (pid != 0) {
            announce(server, pid, controlPath);
            ::_exit(0); // the child owns the listener and the control socket now
        }
        redirectToNull(STDERR_FILENO);
    } else {
        announce(server, pid, controlPath);
    }
    redirectToNull(STDIN_FILENO);
    redirectToNull(STDOUT_FILENO); // the starter reads until the end of our output
    server.run(stopPipe[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return serve(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "velmora-tunnel: %s\n", error.what());
        std::fprintf(stderr, "usage: velmora-tunnel [--port N] [--control PATH] [--detach] "
                             "< upstream.json\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-tunnel: %s\n", error.what());
        return 1;
    }
}
