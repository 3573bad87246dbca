// Starting, watching and stopping the real velmora-tunnel the way the host does, and
// what the host makes of control sockets that are not a forwarder's own.
#include "child_process.h"
#include "control_directory.h"
#include "desktop_sandbox.h"
#include "forwarder.h"
#include "loopback.h"
#include "process_identity.h"
#include "proxy_servers.h"
#include "task_runner.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::host {
namespace {

namespace fs = std::filesystem;
using velmora::testing::run;
using Clock = std::chrono::steady_clock;

const velmora::testing::ProxyCredentials kCredentials{"traveller", "Xq7-secret-Pw9"};
const std::string kStartFailed = "The local proxy forwarder could not be started.";
constexpr uid_t kNobody = 65534;
// The host's own limit for one question is 2 s; this leaves room for a loaded machine
// while still telling a bounded wait from one that waits for the other side.
constexpr auto kOneQuestion = std::chrono::seconds(4);

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process the id named when it started at `startTime` still runs.
bool running(qint64 pid, std::uint64_t startTime) {
    return tunnel::processStartTime(static_cast<pid_t>(pid)) == startTime;
}

bool running(pid_t pid) {
    return tunnel::processStartTime(pid).has_value();
}

template <typename Step> Clock::duration timed(Step step) {
    const auto begin = Clock::now();
    step();
    return Clock::now() - begin;
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return address;
}

// Unix sockets in `directory` named by the ports from `firstPort` on. Silent ones listen
// and never accept, until the object goes away (then only their files are left); stale
// ones are closed at once, leaving only their files, as a forwarder that died does.
class SocketFiles {
public:
    enum class Kind { silent, stale };

    SocketFiles(Kind kind, std::string directory, int firstPort, int count)
        : directory_(std::move(directory))
        , firstPort_(firstPort)
        , count_(count) {
        for (int index = 0; index < count; ++index) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = unixAddress(path(index));
            const bool bound =
                fd >= 0 &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                (kind == Kind::stale || ::listen(fd, 4) == 0);
            if (kind == Kind::silent && bound) {
                listeners_.push_back(fd);
            } else if (fd >= 0) {
                ::close(fd);
            }
            if (!bound) {
                throw std::runtime_error("cannot bind " + path(index));
            }
        }
    }
    ~SocketFiles() {
        for (const int fd : listeners_) {
            ::close(fd);
        }
    }
    SocketFiles(const SocketFiles&) = delete;
    SocketFiles& operator=(const SocketFiles&) = delete;

    int count() const { return count_; }
    std::string path(int index) const {
        return tunnel::controlSocketPath(directory_,
                                         static_cast<std::uint16_t>(firstPort_ + index));
    }

private:
    std::string directory_;
    int firstPort_;
    int count_;
    std::vector<int> listeners_;
};

std::string statusNaming(pid_t pid, int port) {
    return R"({"alive":true,"pid":)" + std::to_string(pid) + R"(,"port":)" + std::to_string(port) +
           R"(,"connections":0,"failures":0})" + "\n";
}

// A socket planted in the control directory by a process of the test's choosing: it
// listens as `uid` (when given), and answers every connection with the status line it
// is handed once it runs, or never accepts at all.
class PlantedSocket {
public:
    struct Options {
        std::string path;
        std::optional<uid_t> uid;
        bool answers = true;
        int backlog = 16;
    };

    explicit PlantedSocket(Options options)
        : path_(options.path) {
        int ready[2];
        int answer[2];
        if (::pipe(ready) != 0 || ::pipe(answer) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(answer[1]);
            serve(options, ready[1], answer[0]);
        }
        ::close(ready[1]);
        ::close(answer[0]);
        answer_ = answer[1];
        char byte = 0;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!listening) {
            throw std::runtime_error("the planted socket did not listen: " + path_);
        }
    }
    ~PlantedSocket() {
        ::close(answer_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::unlink(path_.c_str());
    }
    PlantedSocket(const PlantedSocket&) = delete;
    PlantedSocket& operator=(const PlantedSocket&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& path() const { return path_; }

    // What the server answers from now on; it is told once, then it serves.
    void answerWith(const std::string& status) {
        for (std::size_t written = 0; written < status.size();) {
            const ssize_t count =
                ::write(answer_, status.data() + written, status.size() - written);
            if (count <= 0) {
                throw std::runtime_error("the planted socket cannot be told its answer");
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(answer_);
        answer_ = -1;
    }

private:
    // In the child: only calls that are safe after fork in a threaded process. The
    // socket is bound while still root (the directory is private to root), and listens
    // as `uid`, which is whom the system then names to those who connect.
    [[noreturn]] static void serve(const Options& options, int ready, int answer) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const sockaddr_un address = unixAddress(options.path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(1);
        }
        if (options.uid && (::chown(options.path.c_str(), *options.uid, *options.uid) != 0 ||
                            ::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0)) {
            ::_exit(1);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // again: a change of user clears it
        if (::listen(fd, options.backlog) != 0 || ::write(ready, "x", 1) != 1) {
            ::_exit(1);
        }
        char status[512];
        std::size_t length = 0;
        for (ssize_t count;
             (count = ::read(answer, status + length, sizeof status - length)) > 0;) {
            length += static_cast<std::size_t>(count);
        }
        for (;;) {
            if (!options.answers) {
                ::pause();
                continue;
            }
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) {
                [[maybe_unused]] const ssize_t sent = ::write(client, status, length);
                ::close(client);
            }
        }
    }

    std::string path_;
    pid_t pid_ = -1;
    int answer_ = -1;
};

// The velmora-tunnel processes started in the sandbox (they carry its runtime directory
// in their environment), whatever became of their control sockets.
std::vector<pid_t> tunnelsStartedIn(const velmora::testing::DesktopSandbox& sandbox) {
    const std::string marker = "XDG_RUNTIME_DIR=" + sandbox.runtimeDirectory();
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone).filename() != "velmora-tunnel") {
            continue;
        }
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(environ), {}};
        const std::string variable = marker + '\0';
        if (text.starts_with(variable) || text.find('\0' + variable) != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

class ForwarderTest : public ::testing::Test {
protected:
    Upstream upstream(QString protocol) const {
        return {.protocol = protocol,
                .host = QStringLiteral("127.0.0.1"),
                .port = socks.port(),
                .username = QString::fromStdString(kCredentials.username),
                .password = QString::fromStdString(kCredentials.password)};
    }
    QString executable() const { return Forwarder::executablePath().value_or(QString()); }

    ForwarderProcess startForwarder() {
        const auto started =
            run(Forwarder::start(executable(), upstream(QStringLiteral("socks5"))));
        if (!started.succeeded()) {
            throw std::runtime_error("no forwarder: " + started.otherError.value_or(""));
        }
        return *started.value;
    }

    std::string controlDirectory() const {
        tunnel::makePrivateDirectory(sandbox.controlDirectory());
        return sandbox.controlDirectory();
    }

    velmora::testing::DesktopSandbox sandbox;
    velmora::testing::MicrosocksServer socks{{.credentials = kCredentials}};
};

TEST_F(ForwarderTest, StartsDetachedWithTheCredentialsOnlyOnItsInput) {
    ASSERT_FALSE(executable().isEmpty());
    const auto started = run(Forwarder::start(executable(), upstream(QStringLiteral("socks5"))));
    ASSERT_TRUE(started.succeeded()) << started.otherError.value_or("");
    const ForwarderProcess forwarder = *started.value;
    EXPECT_GT(forwarder.port, 0);
    EXPECT_EQ(sandbox.forwarderPids(), std::vector<int>{static_cast<int>(forwarder.pid)});
    EXPECT_EQ(QFileInfo(forwarder.controlPath).path().toStdString(), sandbox.controlDirectory());
    EXPECT_EQ(tunnel::processStartTime(static_cast<pid_t>(forwarder.pid)), forwarder.startTime);
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, true);

    for (const char* where : {"cmdline", "environ"}) {
        const QByteArray text = procFile(forwarder.pid, where);
        EXPECT_FALSE(text.contains(kCredentials.password.c_str())) << where;
        EXPECT_FALSE(text.isEmpty()) << where;
    }

    // The next id is most likely one of the forwarder's own threads, which shares its
    // start time: stopping it must not reach the forwarder.
    ForwarderProcess impostor = forwarder;
    impostor.pid += 1;
    EXPECT_EQ(run(Forwarder::isAlive(impostor)).value, false);
    run(Forwarder::stop(impostor));
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, true);

    run(Forwarder::stop(forwarder));
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, false);
    EXPECT_FALSE(running(forwarder.pid, forwarder.startTime));
    EXPECT_TRUE(sandbox.forwarderPids().empty());
}

TEST_F(ForwarderTest, BadSettingsAreReportedAsSuch) {
    const auto started = run(Forwarder::start(executable(), upstream(QStringLiteral("gopher"))));
    EXPECT_EQ(started.otherError, "The proxy settings are not valid.");
    EXPECT_TRUE(sandbox.forwarderPids().empty());
}

// Once its control socket is gone (a logout clears the runtime directory) a forwarder
// is known by its pid and start time alone: the record's, never a guess.
TEST_F(ForwarderTest, AForwarderThatNoLongerAnswersIsStoppedOnlyAsTheRecordedProcess) {
    const ForwarderProcess forwarder = startForwarder();
    ForwarderProcess laterProcess = forwarder;
    laterProcess.startTime += 1;
    ForwarderProcess olderRecord = forwarder;
    olderRecord.startTime = 0;

    EXPECT_EQ(run(Forwarder::isAlive(laterProcess)).value, false);
    run(Forwarder::stop(laterProcess));
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, true);

    ASSERT_EQ(::unlink(forwarder.controlPath.toLocal8Bit().constData()), 0);
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, false);
    for (const ForwarderProcess& record : {laterProcess, olderRecord}) {
        run(Forwarder::stop(record));
        EXPECT_TRUE(running(forwarder.pid, forwarder.startTime)) << record.startTime;
        EXPECT_TRUE(velmora::testing::acceptsConnections(forwarder.port)) << record.startTime;
    }

    run(Forwarder::stop(forwarder));
    EXPECT_FALSE(running(forwarder.pid, forwarder.startTime));
    EXPECT_FALSE(velmora::testing::acceptsConnections(forwarder.port));
}

// A stopped process neither answers nor acts on SIGTERM; it is killed once it has had
// its time.
TEST_F(ForwarderTest, AForwarderThatDoesNotEndOnSigtermIsKilled) {
    const ForwarderProcess forwarder = startForwarder();
    ASSERT_EQ(::kill(static_cast<pid_t>(forwarder.pid), SIGSTOP), 0);

    run(Forwarder::stop(forwarder));

    EXPECT_FALSE(running(forwarder.pid, forwarder.startTime));
    EXPECT_FALSE(velmora::testing::acceptsConnections(forwarder.port));
}

TEST_F(ForwarderTest, StraysAreEndedAndTheRecordedForwarderKept) {
    const ForwarderProcess kept = startForwarder();
    const ForwarderProcess stray = startForwarder();

    run(Forwarder::stopStrays(kept));

    EXPECT_EQ(run(Forwarder::isAlive(kept)).value, true);
    EXPECT_FALSE(running(stray.pid, stray.startTime));
    EXPECT_FALSE(velmora::testing::acceptsConnections(stray.port));
    EXPECT_EQ(sandbox.forwarderPids(), std::vector<int>{static_cast<int>(kept.pid)});
    run(Forwarder::stop(kept));
}

// Only the user's own processes can put a socket into the private directory; even so,
// a socket there identifies nobody but the process the system names as its listener.
TEST_F(ForwarderTest, ControlSocketsThatAreNoForwardersOwnAreLeftAlone) {
    struct Case {
        const char* name;
        std::optional<uid_t> listener; // the listener's user; nullopt: the test's
        bool answers;
        bool queueFull;
        bool namesBystander; // its status names another process, else its own
        bool recordKnowsStartTime;
    };
    const Case cases[] = {
        {"another user's listener naming itself", kNobody, true, false, false, true},
        {"a listener that never accepts", std::nullopt, false, false, false, false},
        {"a listener whose queue is full", std::nullopt, false, true, false, false},
        {"our listener naming another process", std::nullopt, true, false, true, false},
    };
    const std::string directory = controlDirectory();
    int port = 40001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listener && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        const pid_t bystander = velmora::testing::startProcess({"sleep", "600"});
        PlantedSocket planted({.path = tunnel::controlSocketPath(directory, ++port),
                               .uid = c.listener,
                               .answers = c.answers,
                               .backlog = c.queueFull ? 0 : 16});
        const pid_t named = c.namesBystander ? bystander : planted.pid();
        planted.answerWith(statusNaming(named, port));
        int waiting = -1;
        if (c.queueFull) {
            waiting = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = unixAddress(planted.path());
            ASSERT_EQ(
                ::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        }
        if (c.answers) { // it does answer, so what follows is the host's own judgement
            EXPECT_EQ(velmora::testing::queryForwarderStatus(planted.path())["pid"], named);
        }
        const ForwarderProcess record{
            .pid = named,
            .port = port,
            .controlPath = QString::fromStdString(planted.path()),
            .startTime = c.recordKnowsStartTime ? tunnel::processStartTime(named).value_or(0) : 0};

        std::optional<bool> alive;
        EXPECT_LT(timed([&] { alive = run(Forwarder::isAlive(record)).value; }), kOneQuestion);
        EXPECT_EQ(alive, false);
        EXPECT_LT(timed([&] { run(Forwarder::stopStrays(std::nullopt)); }), kOneQuestion);
        EXPECT_LT(timed([&] { run(Forwarder::stop(record)); }), kOneQuestion);

        EXPECT_TRUE(running(planted.pid()));
        EXPECT_TRUE(running(bystander));
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted.path())));
        if (waiting >= 0) {
            ::close(waiting);
        }
        velmora::testing::stopProcess(bystander, std::chrono::milliseconds(0));
    }
}

// Strays are looked for at every start of the app, before the user can do anything:
// many names, or sockets that never answer, must cost about one question's time, not one
// each, and must not keep a real stray from being ended. Files nobody listens on any
// more are cleared away.
TEST_F(ForwarderTest, LookingForStraysIsBoundedHoweverManySocketsThereAre) {
    // Named by ports below the system's own range, so that they come before the stray's.
    const SocketFiles silent(SocketFiles::Kind::silent, controlDirectory(), 10000, 40);
    const SocketFiles stale(SocketFiles::Kind::stale, controlDirectory(), 20000, 500);
    const ForwarderProcess stray = startForwarder();

    EXPECT_LT(timed([&] { run(Forwarder::stopStrays(std::nullopt)); }), 2 * kOneQuestion);

    EXPECT_FALSE(running(stray.pid, stray.startTime));
    for (int index = 0; index < stale.count(); ++index) {
        EXPECT_FALSE(fs::exists(stale.path(index))) << index;
    }
    for (int index = 0; index < silent.count(); ++index) {
        EXPECT_TRUE(fs::exists(silent.path(index))) << index;
    }
}

// More silent sockets than can be asked at once: the look ends at its own time limit,
// leaving the names it did not reach for the next one.
TEST_F(ForwarderTest, LookingForStraysEndsInTimeWhenNoSocketAnswers) {
    const SocketFiles silent(SocketFiles::Kind::silent, controlDirectory(), 10000, 150);
    EXPECT_LT(timed([&] { run(Forwarder::stopStrays(std::nullopt)); }), 2 * kOneQuestion);
}

TEST_F(ForwarderTest, StartsOnlyWithAPrivateControlDirectory) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& elsewhere)> prepare;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a link to a private directory",
         [](const std::string& path, const std::string& elsewhere) {
             fs::create_directory_symlink(elsewhere, path);
         }},
        {"another user's directory",
         [](const std::string& path, const std::string&) {
             fs::create_directory(path);
             fs::permissions(path, fs::perms::owner_all);
             ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
         },
         true},
    };
    const std::string path = sandbox.controlDirectory();
    const std::string elsewhere = sandbox.path("elsewhere");
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        c.prepare(path, elsewhere);
        const auto started =
            run(Forwarder::start(executable(), upstream(QStringLiteral("socks5"))));
        EXPECT_EQ(started.otherError, kStartFailed);
        EXPECT_TRUE(tunnelsStartedIn(sandbox).empty());
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove(path);
    }
}

// What a forwarder announces is checked before it is recorded: one whose control socket
// lies outside the private directory is not taken, and not left running either.
TEST_F(ForwarderTest, AForwarderAnnouncingAControlSocketElsewhereIsStopped) {
    const std::string elsewhere = sandbox.path("elsewhere");
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const std::string wrapper = sandbox.path("misplaced-tunnel.sh");
    velmora::testing::writeBytes(wrapper, "#!/bin/sh\nexec '" + executable().toStdString() +
                                              "' --detach --control '" + elsewhere +
                                              "/velmora-tunnel-1.sock'\n");
    fs::permissions(wrapper, fs::perms::owner_all);

    const auto started =
        run(Forwarder::start(QString::fromStdString(wrapper), upstream(QStringLiteral("socks5"))));

    EXPECT_EQ(started.otherError, kStartFailed);
    EXPECT_TRUE(tunnelsStartedIn(sandbox).empty());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(ForwarderLocation, TheEnvironmentNamesTheExecutable) {
    velmora::testing::DesktopSandbox sandbox;
    sandbox.setEnvironment("VELMORA_TUNNEL_PATH", "/nonexistent/velmora-tunnel");
    EXPECT_FALSE(Forwarder::executablePath().has_value());
    sandbox.setEnvironment("VELMORA_TUNNEL_PATH", VELMORA_TUNNEL_EXECUTABLE);
    EXPECT_EQ(Forwarder::executablePath(), QStringLiteral(VELMORA_TUNNEL_EXECUTABLE));
}

} // namespace
} // namespace velmora::host
