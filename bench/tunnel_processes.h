#pragma once

// The processes the forwarder benchmark compares: velmora-tunnel and socat as a plain
// relay, each in front of an upstream proxy, and what /proc tells about any of them.

#include "temp_directory.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::bench {

// The forwarder binary: $VELMORA_TUNNEL_BENCH_BINARY when set (to compare another
// build), else the one built with this benchmark.
std::string forwarderExecutable();
// Extra command-line arguments for the forwarder from $VELMORA_TUNNEL_BENCH_ARGS, split
// at blanks (e.g. "--threads 2"). Only through the environment: a forwarder that does
// not know an argument refuses to start, and the benchmark runs against every version.
std::vector<std::string> forwarderExtraArguments();
// Whether the forwarder binary accepts --threads (the event-loop rewrite does, the
// single-threaded poll() version refuses it).
bool forwarderTakesThreads();

// velmora-tunnel reading `upstream` ({"protocol","host","port","username","password"})
// on its standard input, listening at the port it announces; stopped with the object.
class ForwarderProcess {
public:
    // Throws std::runtime_error when it does not announce its port.
    explicit ForwarderProcess(const nlohmann::json& upstream,
                              std::vector<std::string> extraArguments = forwarderExtraArguments());
    ~ForwarderProcess();
    ForwarderProcess(const ForwarderProcess&) = delete;
    ForwarderProcess& operator=(const ForwarderProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    testing::TempDirectory directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// socat relaying every connection to 127.0.0.1:`upstreamPort`, a process forked per
// connection; the parent and every child it forked end with the object.
class SocatRelay {
public:
    // Throws std::runtime_error when socat does not start accepting.
    explicit SocatRelay(int upstreamPort);
    ~SocatRelay();
    SocatRelay(const SocatRelay&) = delete;
    SocatRelay& operator=(const SocatRelay&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

struct ProcessMemory {
    double residentMiB = 0; // VmRSS
    double peakMiB = 0;     // VmHWM
};
ProcessMemory memoryOf(pid_t pid);
// User and system processor time the process (all its threads) has used so far.
double processorSecondsOf(pid_t pid);
std::vector<pid_t> childrenOf(pid_t pid);

} // namespace velmora::bench
