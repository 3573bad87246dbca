// velmora-tunnel: the per-user local forwarder. Listens on 127.0.0.1 for its own user's
// programs only and forwards every connection to the upstream proxy it reads on standard
// input, with that proxy's credentials.
#include "control_directory.h"
#include "tunnel_options.h"
#include "tunnel_server.h"
#include "upstream.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velmora::tunnel;

// Each relay holds two descriptors; the usual soft limit of 256 (macOS) or 1024 would
// cap the number of connections long before memory does.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Signals are taken by the server's event loop; a write to a closed peer is an error
// there, never a signal.
void blockSignals() {
    std::signal(SIGPIPE, SIG_IGN);
}

void redirectToNull(int fd) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, fd);
    ::close(null);
}

void announce(const TunnelServer& server, pid_t pid, const std::string& controlPath) {
    const nlohmann::ordered_json line = {
        {"port", server.port()}, {"pid", pid}, {"control", controlPath}};
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Leaves the starter's session and process group, so that the starter's exit, its
// terminal closing or a signal to its group leaves the forwarder running. The child
// inherits the listener, which already accepts connections, and sets up the control
// socket itself: the system names the process that listens on it as its peer, and the
// host trusts only the pid it was told. The starter announces the child once it is ready
// and exits; it returns only in the child.
void detach(TunnelServer& server, const std::string& controlPath) {
    int ready[2];
    if (::pipe(ready) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    server.prepareFork();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        ::close(ready[0]);
        server.continueInChild();
        ::setsid();
        try {
            server.listenForStatus(controlPath);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "velmora-tunnel: %s\n", error.what());
            ::_exit(1);
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        ::close(ready[1]);
        return;
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t count = -1;
    do {
        count = ::read(ready[0], &byte, 1);
    } while (count < 0 && errno == EINTR);
    if (count != 1) {
        ::waitpid(child, nullptr, 0);
        ::_exit(1); // the child said why
    }
    announce(server, child, controlPath);
    ::_exit(0); // the child owns the listener and the control socket now
}

// The control socket: the path given, whose directory must be private; else one named
// by the port in the private directory given or in the user's runtime directory.
std::string controlPathFor(const TunnelOptions& options, std::uint16_t port) {
    if (!options.controlPath.empty()) {
        requirePrivateDirectory(std::filesystem::path(options.controlPath).parent_path().string());
        return options.controlPath;
    }
    std::string directory = options.controlDirectory;
    if (directory.empty()) {
        directory = controlDirectoryFromEnvironment().value_or("");
    }
    if (directory.empty()) {
        throw std::invalid_argument(
            "no private runtime directory for the control socket: give --control-dir");
    }
    makePrivateDirectory(directory);
    return controlSocketPath(directory, port);
}

int serve(const std::vector<std::string>& arguments) {
    const TunnelOptions options = parseTunnelOptions(arguments);
    const Upstream upstream = upstreamFromJson(readSettingsText(STDIN_FILENO));
    raiseDescriptorLimit();
    blockSignals();
    TunnelServer server(upstream, options);
    server.listen(options.port);
    const std::string controlPath = controlPathFor(options, server.port());
    if (options.detach) {
        detach(server, controlPath);
        redirectToNull(STDERR_FILENO);
    } else {
        server.listenForStatus(controlPath);
        announce(server, ::getpid(), controlPath);
    }
    redirectToNull(STDIN_FILENO);
    redirectToNull(STDOUT_FILENO); // the starter reads until the end of our output
    server.run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return serve(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "velmora-tunnel: %s\n", error.what());
        std::fprintf(stderr,
                     "usage: velmora-tunnel [--port N] [--control PATH | --control-dir DIR] "
                     "[--detach] [--threads N] [--max-connections N] "
                     "[--request-timeout-ms N] [--connect-timeout-ms N] "
                     "[--idle-timeout-ms N] < upstream.json\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-tunnel: %s\n", error.what());
        return 1;
    }
}
