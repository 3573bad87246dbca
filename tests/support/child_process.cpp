#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

namespace {

// The program's path: as given when it names a directory, else the first executable
// of that name on PATH. Resolved before forking, where looking it up is safe.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        const size_t end = std::min(directories.find(':', start), directories.size());
        const std::string candidate = directories.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw std::runtime_error("cannot start " + program + ": not found on PATH");
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(const std::string& path, char* const* argv, char* const* envp,
                                int standardOutput, int standardError, int standardInput,
                                pid_t parent) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
#else
    (void)parent;
#endif
    if ((standardInput >= 0 && ::dup2(standardInput, STDIN_FILENO) < 0) ||
        (standardOutput >= 0 && ::dup2(standardOutput, STDOUT_FILENO) < 0) ||
        (standardError >= 0 && ::dup2(standardError, STDERR_FILENO) < 0)) {
        ::_exit(127);
    }
    ::execve(path.c_str(), argv, envp);
    ::_exit(127);
}

} // namespace

pid_t startProcess(const std::vector<std::string>& arguments, int standardOutput, int standardError,
                   const std::optional<std::vector<std::string>>& environment, int standardInput) {
    const std::string path = resolveProgram(arguments.front());
    std::vector<std::string> argumentCopy = arguments;
    std::vector<char*> argv = pointersTo(argumentCopy);
    std::vector<std::string> environmentCopy = environment.value_or(std::vector<std::string>{});
    std::vector<char*> ownEnvironment = pointersTo(environmentCopy);
    char* const* envp = environment ? ownEnvironment.data() : environ;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        becomeProgram(path, argv.data(), envp, standardOutput, standardError, standardInput,
                      parent);
    }
    return pid;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (ended < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    ::kill(pid, SIGTERM);
    if (!waitForExit(pid, grace)) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, std::chrono::seconds(5));
    }
}

std::string readUntilEnd(int fd, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string text;
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return text;
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return text;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

ProcessPipe::ProcessPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    read = ends[0];
    write = ends[1];
}

ProcessPipe::~ProcessPipe() {
    closeRead();
    closeWrite();
}

void ProcessPipe::closeRead() {
    if (read >= 0) {
        ::close(read);
        read = -1;
    }
}

void ProcessPipe::closeWrite() {
    if (write >= 0) {
        ::close(write);
        write = -1;
    }
}

bool readUntilContains(int fd, const std::string& text, std::string& collected,
                       std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (collected.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            continue; // interrupted, or out of time (checked above)
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        collected.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

bool processRuns(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

} // namespace velmora::testing
