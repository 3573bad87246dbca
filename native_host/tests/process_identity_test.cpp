// Telling processes apart by id and start time, against real processes: children that
// run, end, run as another user, carry a command name built to confuse a parser, or
// lost their first thread.
#include "child_process.h"
#include "process_identity.h"
#include "temp_directory.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::tunnel {
namespace {

constexpr uid_t kNobody = 65534;

// Clock ticks since boot now: no process can have started later.
std::uint64_t ticksSinceBoot() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return static_cast<std::uint64_t>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK))) + 1;
}

// A forked child running `body`, or one started otherwise; killed and reaped when the
// object goes away, and killed by the system should the test process die first.
class Child {
public:
    explicit Child(void (*body)()) {
        pid_ = ::fork();
        if (pid_ == 0) {
            body();
            ::_exit(1);
        }
    }
    explicit Child(pid_t started)
        : pid_(started) {}
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

void pauseForever() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // set anew: a change of user clears it
    for (;;) {
        ::pause();
    }
}

void pauseAsNobody() {
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
        pauseForever();
    }
}

// The first thread ends while another one runs on.
void pauseWithoutTheFirstThread() {
    std::thread(pauseForever).detach();
    ::syscall(SYS_exit, 0); // this thread only, without unwinding into the test
}

TEST(ProcessIdentity, ARunningProcessHasItsOwnerAndAStableStartTime) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Child>()> start;
        uid_t owner;
        bool needsRoot = false;
    };
    velmora::testing::TempDirectory directory;
    // The command name is what /proc/<pid>/stat puts in parentheses.
    const std::string confusing = directory / "a) 1 2 (b";
    std::filesystem::create_symlink("/bin/sleep", confusing);
    const Case cases[] = {
        {"child", [] { return std::make_unique<Child>(pauseForever); }, ::getuid()},
        {"command name with blanks and parentheses",
         [&] {
             return std::make_unique<Child>(velmora::testing::startProcess({confusing, "600"}));
         },
         ::getuid()},
        {"another user", [] { return std::make_unique<Child>(pauseAsNobody); }, kNobody, true},
        {"first thread ended, another running",
         [] { return std::make_unique<Child>(pauseWithoutTheFirstThread); }, ::getuid()},
    };
    const std::optional<std::uint64_t> ownStart = processStartTime(::getpid());
    ASSERT_TRUE(ownStart.has_value());
    EXPECT_EQ(processOwner(::getpid()), ::getuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        const std::unique_ptr<Child> child = c.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past exec and setuid
        const std::optional<std::uint64_t> started = processStartTime(child->pid());
        ASSERT_TRUE(started.has_value());
        EXPECT_GE(*started, *ownStart);
        EXPECT_LE(*started, ticksSinceBoot());
        EXPECT_EQ(processStartTime(child->pid()), started);
        EXPECT_EQ(processOwner(child->pid()), c.owner);
    }
}

TEST(ProcessIdentity, NothingButARunningProcessIsIdentified) {
    // Ended but not reaped by its parent: gone for anyone who would signal it.
    pid_t ended = 0;
    {
        const Child zombie(pauseForever);
        ended = zombie.pid();
        ASSERT_TRUE(processStartTime(ended).has_value());
        ::kill(ended, SIGKILL);
        for (int attempt = 0; attempt < 500 && processStartTime(ended); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(processStartTime(ended).has_value());
    }
    EXPECT_FALSE(processStartTime(ended).has_value());
    EXPECT_FALSE(processOwner(ended).has_value());

    // A thread's id is answered for by /proc but is no process: a signal sent to it
    // would reach the whole process.
    pid_t threadId = 0;
    std::optional<std::uint64_t> threadStart;
    std::optional<uid_t> threadOwner;
    std::thread([&] {
        threadId = ::gettid();
        threadStart = processStartTime(threadId);
        threadOwner = processOwner(threadId);
    }).join();
    EXPECT_NE(threadId, ::getpid());
    EXPECT_FALSE(threadStart.has_value());
    EXPECT_FALSE(threadOwner.has_value());

    for (const pid_t impossible : {0, -1}) {
        EXPECT_FALSE(processStartTime(impossible).has_value()) << impossible;
        EXPECT_FALSE(processOwner(impossible).has_value()) << impossible;
    }
}

} // namespace
} // namespace velmora::tunnel
