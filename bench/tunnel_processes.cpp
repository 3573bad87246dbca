/*
 * Starts and stops the processes the benchmark measures and reads their resource use from /proc.
 * ForwarderProcess runs the forwarder with a control socket in its own temporary directory, hands
 * it the upstream settings as JSON on standard input and waits up to kStartLimit for a JSON line
 * that announces its port. SocatRelay runs socat on a free loopback port and waits until it
 * accepts. Memory, processor time and children come from /proc/<pid>/status and /proc/<pid>/stat,
 * with statFields splitting stat after the command name so that the fields keep their positions.
 */
#include "tunnel_processes.h"

#include "child_process.h"
#include "loopback.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::bench {

namespace {

// How long either process gets to announce its port or to start accepting before its constructor
// stops it and throws.
constexpr auto kStartLimit = std::chrono::seconds(10);

// Writes until every byte is out, retrying a write a signal interrupted and resuming after a
// partial one; any other error or a zero-byte write ends it silently with the rest unsent.
void writeAll(int fd, const std::string& bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// The fields of /proc/<pid>/stat after the command name (which may hold blanks):
// [0] is the state, [1] the parent, [11] and [12] user and system time.
std::vector<std::string> statFields(pid_t pid) {
    const std::string text = testing::readBytes("/proc/" + std::to_string(pid) + "/stat");
    std::vector<std::string> fields;
    // Searching from the end for the last ')' skips a command name that itself holds ')' or
    // blanks: "42 (a b) S 1 ..." gives the fields S, 1, and so on.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return fields;
    }
    std::istringstream rest(text.substr(nameEnd + 1));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

double kibibytesOfLine(const std::string& status, const std::string& name) {
    // Searching for "\n<name>:" matches only at the start of a line, so one key cannot match
    // inside another; memoryOf prepends "\n" so that the first line matches too.
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) {
        return 0;
    }
    // Skips the newline and the colon; strtod skips the blanks and stops before " kB", so
    // "\nVmRSS:\t  20480 kB" yields 20480.
    return std::strtod(status.c_str() + at + name.size() + 2, nullptr);
}

} // namespace

std::string forwarderExecutable() {
    const char* chosen = std::getenv("VELMORA_TUNNEL_BENCH_BINARY");
    // An empty variable counts as unset.
    return chosen != nullptr && *chosen != '\0' ? chosen : VELMORA_TUNNEL_EXECUTABLE;
}

std::vector<std::string> forwarderExtraArguments() {
    const char* text = std::getenv("VELMORA_TUNNEL_BENCH_ARGS");
    std::vector<std::string> arguments;
    std::istringstream words(text != nullptr ? text : "");
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    return arguments;
}

bool forwarderTakesThreads() {
    // Started for real: a usage text names --threads whether the binary takes it or not.
    const nlohmann::json nowhere = {{"protocol", "socks5"}, {"host", "127.0.0.1"}, {"port", 9}};
    try {
        // Only a successful start matters: the probe is destroyed, and its process stopped, as
        // soon as the constructor returns; the environment's extra arguments are not added here.
        const ForwarderProcess probe(nowhere, {"--threads", "1"});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

ForwarderProcess::ForwarderProcess(const nlohmann::json& upstream,
                                   std::vector<std::string> extraArguments) {
    // directory_ is a member constructed before this body runs, so the control socket lies in a
    // directory this object owns.
    std::vector<std::string> arguments{forwarderExecutable(), "--control",
                                       directory_ / "control.sock"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    testing::ProcessPipe input;
    testing::ProcessPipe output;
    const std::string errorPath = directory_ / "stderr.txt";
    const int errors = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = testing::startProcess(arguments, output.write, errors, std::nullopt, input.read);
    ::close(errors);
    // The parent drops the pipe ends the child uses; closing the input's write end after the JSON
    // gives the forwarder end-of-file on its standard input.
    input.closeRead();
    output.closeWrite();
    writeAll(input.write, upstream.dump()); // the credentials go through the pipe only
    input.closeWrite();
    std::string line;
    // The first line must be a JSON object with a port, e.g. {"port":40123}; parse runs without
    // exceptions, so malformed text yields a discarded value that fails is_object.
    const bool announced = testing::readUntilContains(output.read, "\n", line, kStartLimit);
    const nlohmann::json parsed =
        nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (!announced || !parsed.is_object() || !parsed.contains("port")) {
        testing::stopProcess(pid_);
        throw std::runtime_error("velmora-tunnel did not announce its port; it wrote: " +
                                 testing::readBytes(errorPath));
    }
    port_ = parsed["port"].get<int>();
}

ForwarderProcess::~ForwarderProcess() {
    testing::stopProcess(pid_);
}

SocatRelay::SocatRelay(int upstreamPort) {
    port_ = testing::freeLoopbackPort();
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = testing::startProcess(
        {"socat",
         "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,fork,reuseaddr,backlog=4096",
         "TCP:127.0.0.1:" + std::to_string(upstreamPort)},
        quiet, quiet);
    ::close(quiet);
    // socat forks per connection, so accepting on its port is the only sign that it is ready.
    if (!testing::waitUntilAccepting(port_, pid_, kStartLimit)) {
        testing::stopProcess(pid_);
        throw std::runtime_error("socat did not start accepting on port " + std::to_string(port_));
    }
}

SocatRelay::~SocatRelay() {
    // Stopped first, it forks no more children while they are found; once it has gone
    // they would belong to init and could no longer be told from anyone else's.
    ::kill(pid_, SIGSTOP);
    for (const pid_t child : childrenOf(pid_)) {
        ::kill(child, SIGKILL);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

ProcessMemory memoryOf(pid_t pid) {
    const std::string status =
        "\n" + testing::readBytes("/proc/" + std::to_string(pid) + "/status");
    // /proc reports these lines in kB; dividing by 1024 gives MiB, so 20480 kB is 20 MiB.
    return {kibibytesOfLine(status, "VmRSS") / 1024, kibibytesOfLine(status, "VmHWM") / 1024};
}

double processorSecondsOf(pid_t pid) {
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks =
        std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    // utime and stime are counted in clock ticks: 250 + 50 ticks at 100 ticks per second give 3.0
    // s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ignored;
    // Finds only direct children, by their parent field; an error reading /proc leaves the list as
    // gathered so far.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        pid_t candidate = 0;
        const auto [end, error] =
            std::from_chars(name.data(), name.data() + name.size(), candidate);
        // Only names that are wholly a number are processes, so entries such as self are skipped.
        if (error != std::errc{} || end != name.data() + name.size()) {
            continue;
        }
        const std::vector<std::string> fields = statFields(candidate);
        if (fields.size() > 1 && fields[1] == std::to_string(pid)) {
            children.push_back(candidate);
        }
    }
    return children;
}

} // namespace velmora::bench
