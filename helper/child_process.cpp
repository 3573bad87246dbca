/*
 * Runs a program directly, without a shell, and collects its standard output and standard error.
 * runCollecting opens two close-on-exec pipes and spawns the program with stdin from /dev/null and
 * the pipes' write ends as its stdout and stderr. It then closes its own write ends, reads both
 * pipes to end-of-file and reaps the child. The outcome keeps a failure to start, as an errno
 * value, apart from whether the program exited normally with status zero.
 */
#include "child_process.h"

#include "platform_io.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so the child inherits the helper's environment.
extern char** environ;

namespace velmora::helper {

namespace {

// Owns both ends of one pipe. A failed pipe() leaves both ends at -1, so valid() is false, and
// closeEnd resets an end to -1, so each end is closed at most once.
class Pipe {
public:
    Pipe() {
        if (::pipe(ends_.data()) != 0) {
            ends_ = {-1, -1};
            return;
        }
        for (int fd : ends_) {
            // The dup2 file actions give the child copies without this flag, so only the stdio
            // copies survive the exec.
            setCloseOnExec(fd);
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return ends_[0] >= 0; }
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeRead() { closeEnd(ends_[0]); }
    void closeWrite() { closeEnd(ends_[1]); }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> ends_{-1, -1};
};

// Holds the file actions and attributes for one posix_spawn call. It copies the write-end numbers
// when built, so it must exist before those ends are closed.
class SpawnSetup {
public:
    SpawnSetup(const Pipe& out, const Pipe& err) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, out.writeEnd(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, err.writeEnd(), STDERR_FILENO);

        // The helper ignores SIGPIPE; the tool should get the usual behaviour.
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // Without this flag the set given to setsigdefault is ignored.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Reads both pipes until the child has closed them.
void drain(Pipe& out, Pipe& err, std::string& standardOutput, std::string& standardError) {
    std::array<pollfd, 2> fds{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&standardOutput, &standardError};
    char chunk[16384];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // A poll failure other than EINTR stops reading, and the text gathered so far is kept.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t count = ::read(fds[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
}

// True only for a normal exit with status 0; death by a signal or a failed waitpid gives false.
bool waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

ChildOutcome runCollecting(const std::vector<std::string>& argv, std::string& standardOutput,
                           std::string& standardError) {
    Pipe out;
    Pipe err;
    if (!out.valid() || !err.valid()) {
        // errno still holds the failure from pipe().
        return {.startError = errno};
    }
    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    pid_t pid = 0;
    int error = 0;
    {
        SpawnSetup setup(out, err);
        // arguments[0] is used as a path as it stands, with no PATH search.
        error = ::posix_spawn(&pid, arguments[0], setup.actions(), setup.attributes(),
                              arguments.data(), environ);
    }
    // Until the parent's copies are closed the pipes never reach end-of-file, and drain would
    // block forever.
    out.closeWrite();
    err.closeWrite();
    if (error != 0) {
        return {.startError = error};
    }
    // Draining before waitpid keeps a child that fills a pipe buffer from blocking on a parent
    // that is not yet reading.
    drain(out, err, standardOutput, standardError);
    return {.startError = 0, .exitedWithZero = waitForExit(pid)};
}

} // namespace velmora::helper
