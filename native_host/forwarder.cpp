#include "forwarder.h"

#include "control_directory.h"
#include "host_error.h"
#include "platform/app_paths.h"
#include "process_identity.h"
#include "tool_runner.h"
#include "unix_exchange.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcForwarder, "velmora.native.forwarder", QtWarningMsg)

const QString kExecutableName = QStringLiteral("velmora-tunnel");
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStatusLimit = std::chrono::seconds(2);
constexpr auto kStopLimit = std::chrono::seconds(3);
constexpr auto kKillLimit = std::chrono::seconds(1);
constexpr auto kGonePoll = std::chrono::milliseconds(20);
// Looking for strays asks this many control sockets at a time, and begins no question
// after this limit: a directory of sockets that never answer costs seconds, not
// seconds per socket.
constexpr std::size_t kStrayAskers = 32;
constexpr auto kStrayLimit = std::chrono::seconds(4);
constexpr int kBadSettingsStatus = 2;

const QString kStartFailed = QStringLiteral("The local proxy forwarder could not be started.");

std::optional<QString> executableAt(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable() ? std::optional(file.absoluteFilePath())
                                                : std::nullopt;
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QByteArray upstreamJson(const Upstream& upstream) {
    const Json settings = {{"protocol", toUtf8(upstream.protocol)},
                           {"host", toUtf8(upstream.host)},
                           {"port", upstream.port},
                           {"username", toUtf8(upstream.username)},
                           {"password", toUtf8(upstream.password)}};
    return QByteArray::fromStdString(settings.dump());
}

// The one line a forwarder writes once it accepts connections:
// {"port":N,"pid":P,"control":"/path"}.
std::optional<ForwarderProcess> announcement(const QByteArray& output) {
    const Json line = parseJson(output.left(output.indexOf('\n')).toStdString());
    std::optional<ForwarderProcess> forwarder = ForwarderProcess::fromJson(line);
    if (!forwarder || forwarder->pid <= 0 || forwarder->port <= 0 || forwarder->port > 65535) {
        return std::nullopt;
    }
    forwarder->startTime = 0; // read from the system, never taken from the process
    return forwarder;
}

// The pid as the system's type; nullopt for a value no process can have, so that
// nothing like kill(0) or kill(-1) can ever come of a bad record.
std::optional<pid_t> processId(qint64 pid) {
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max()
               ? std::optional(static_cast<pid_t>(pid))
               : std::nullopt;
}

std::optional<std::uint64_t> startTimeOf(qint64 pid) {
    const std::optional<pid_t> id = processId(pid);
    return id ? tunnel::processStartTime(*id) : std::nullopt;
}

bool ownedByUs(qint64 pid) {
    const std::optional<pid_t> id = processId(pid);
    return id && tunnel::processOwner(*id) == ::getuid();
}

bool listenerIs(const UnixExchange& exchange, qint64 pid) {
    return !kPeerPidKnown || exchange.peerPid == pid;
}

// The forwarder that answered on the control socket at `path`: the pid and port its
// status names, taken only when the system confirms that the user's own process with
// that pid is the one listening there.
std::optional<ForwarderProcess> answeringForwarder(const UnixExchange& exchange,
                                                   const QString& path) {
    if (!exchange.reply || exchange.peerUid != ::getuid()) {
        return std::nullopt;
    }
    Json status = parseJson(exchange.reply->toStdString());
    if (!status.is_object() || status.value("alive", Json()) != Json(true)) {
        return std::nullopt;
    }
    status["control"] = toUtf8(path);
    std::optional<ForwarderProcess> forwarder = ForwarderProcess::fromJson(status);
    if (!forwarder || !listenerIs(exchange, forwarder->pid)) {
        return std::nullopt;
    }
    forwarder->startTime = 0;
    return forwarder;
}

// Whether the user's process with the recorded pid started at the recorded, known time.
bool sameProcess(const ForwarderProcess& forwarder) {
    return forwarder.startTime != 0 && startTimeOf(forwarder.pid) == forwarder.startTime &&
           ownedByUs(forwarder.pid);
}

// The start time of the process `forwarder` names when it provably is the forwarder
// that was started: it answers on its control socket as itself, or (the socket gone or
// silent) it is the same process.
QCoro::Task<std::optional<std::uint64_t>> provenStartTime(ForwarderProcess forwarder) {
    const bool answers = co_await Forwarder::isAlive(forwarder);
    if (answers) {
        co_return startTimeOf(forwarder.pid);
    }
    co_return sameProcess(forwarder) ? std::optional(forwarder.startTime) : std::nullopt;
}

bool socketFileExists(const QString& path) {
    struct stat entry {};
    return ::lstat(nativePath(path).c_str(), &entry) == 0;
}

bool stillRunning(qint64 pid, std::uint64_t startTime) {
    return startTimeOf(pid) == startTime;
}

void signalIfStillRunning(qint64 pid, std::uint64_t startTime, int signal) {
    if (stillRunning(pid, startTime)) {
        ::kill(*processId(pid), signal);
    }
}

// Watches the process itself, not its control socket: the socket may be gone already,
// and a process killed outright leaves its file behind.
QCoro::Task<bool> goneWithin(qint64 pid, std::uint64_t startTime, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (stillRunning(pid, startTime)) {
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await QCoro::sleepFor(kGonePoll);
    }
    co_return true;
}

// Nothing but the user's forwarders is looked at, and only in a directory only the
// user can write to; a missing directory simply holds none.
bool isPrivateDirectory(const QString& directory) {
    try {
        tunnel::requirePrivateDirectory(nativePath(directory));
        return true;
    } catch (const std::runtime_error& error) {
        const QFileInfo entry(directory);
        if (entry.exists() || entry.isSymLink()) {
            qCWarning(lcForwarder) << error.what();
        }
        return false;
    }
}

QStringList controlSockets(const QString& directory) {
    const QDir dir(directory);
    const QStringList pattern{QString::fromLatin1(tunnel::kControlSocketPrefix) + "*.sock"};
    QStringList paths;
    for (const QString& name : dir.entryList(pattern, QDir::System | QDir::Files)) {
        paths.append(dir.filePath(name));
    }
    return paths;
}

void removeStaleSocket(const QString& path) {
    const std::string name = nativePath(path);
    struct stat entry {};
    if (::lstat(name.c_str(), &entry) == 0 && S_ISSOCK(entry.st_mode)) {
        ::unlink(name.c_str());
    }
}

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::milliseconds(deadline.remainingTime());
}

// One look through the control directory for strays: the names still to ask, shared
// by the askers working through them.
struct StrayRound {
    QStringList paths;
    qsizetype next = 0;
    qint64 keptPid = 0;
    QDeadlineTimer deadline{kStrayLimit};

    // The next name to ask; none once all are taken or the time is up.
    std::optional<QString> take() {
        if (next < paths.size() && deadline.hasExpired()) {
            qCWarning(lcForwarder) << "Not every control socket could be asked in time";
            next = paths.size();
        }
        return next < paths.size() ? std::optional(paths[next++]) : std::nullopt;
    }
};

QCoro::Task<> settleStray(QString path, std::shared_ptr<StrayRound> round) {
    const UnixExchange exchange = co_await exchangeOnUnixSocket(
        path, {}, std::min<std::chrono::milliseconds>(kStatusLimit, remaining(round->deadline)));
    if (exchange.refused) {
        removeStaleSocket(path); // left by a forwarder that died
        co_return;
    }
    std::optional<ForwarderProcess> stray = answeringForwarder(exchange, path);
    if (!stray || stray->pid == round->keptPid) {
        co_return;
    }
    stray->startTime = startTimeOf(stray->pid).value_or(0);
    qCWarning(lcForwarder) << "Ending a forwarder no connection knows of:" << path;
    co_await Forwarder::stop(*stray);
}

// Each asker takes the next name as soon as it is done with one, so that a socket that
// never answers holds up one asker, not the names after it.
QCoro::Task<> askInTurn(std::shared_ptr<StrayRound> round) {
    while (const std::optional<QString> path = round->take()) {
        co_await settleStray(*path, round);
    }
}

// The announcement is the started program's word only. It is recorded, and later
// signalled by pid, once the system confirms it: the process is the user's own, and it
// listens itself on the control socket it names in our private directory.
QCoro::Task<ForwarderProcess> confirmedStart(ForwarderProcess announced, QString directory) {
    ForwarderProcess forwarder = announced;
    forwarder.startTime = startTimeOf(forwarder.pid).value_or(0);
    const QString expectedControl = QFile::decodeName(
        tunnel::controlSocketPath(nativePath(directory), static_cast<std::uint16_t>(forwarder.port))
            .c_str());
    bool confirmed = forwarder.startTime != 0 && ownedByUs(forwarder.pid) &&
                     forwarder.controlPath == expectedControl;
    if (confirmed) {
        confirmed = co_await Forwarder::isAlive(forwarder);
    }
    if (confirmed) {
        co_return forwarder;
    }
    qCWarning(lcForwarder) << "velmora-tunnel announced a process or control socket that is not"
                           << "its own:" << forwarder.pid << forwarder.controlPath;
    co_await Forwarder::stop(forwarder);
    throw HostError(kStartFailed);
}

} // namespace

Json ForwarderProcess::toJson() const {
    return {{"pid", pid}, {"port", port}, {"control", toUtf8(controlPath)}, {"started", startTime}};
}

std::optional<ForwarderProcess> ForwarderProcess::fromJson(const Json& value) {
    try {
        const auto pid = optionalInteger(value, "pid");
        const auto port = optionalInteger(value, "port");
        const auto control = optionalString(value, "control");
        const auto started = optionalInteger(value, "started").value_or(0);
        if (!value.is_object() || !pid || !port || !control || control->isEmpty()) {
            return std::nullopt;
        }
        return ForwarderProcess{.pid = *pid,
                                .port = static_cast<int>(*port),
                                .controlPath = *control,
                                .startTime = started > 0 ? static_cast<quint64>(started) : 0};
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

std::optional<QString> Forwarder::executablePath() {
    const QString configured = qEnvironmentVariable("VELMORA_TUNNEL_PATH");
    if (!configured.isEmpty()) {
        return executableAt(configured);
    }
    if (QCoreApplication::instance() != nullptr) {
        const QDir here(QCoreApplication::applicationDirPath());
        if (auto beside = executableAt(here.filePath(kExecutableName))) {
            return beside;
        }
    }
    return executableAt(QStringLiteral(VELMORA_TUNNEL_BUILD_PATH));
}

QString Forwarder::controlDirectory() {
    return QFile::decodeName(
        tunnel::controlDirectory(nativePath(AppPaths::applicationSupportDirectory())).c_str());
}

QCoro::Task<ForwarderProcess> Forwarder::start(QString executable, Upstream upstream) {
    // The forwarder makes the directory private, or refuses to start.
    const QString directory = controlDirectory();
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("--detach"), QStringLiteral("--control-dir"), directory});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const bool started = co_await startProgram(process);
    if (!started) {
        qCWarning(lcForwarder) << "Cannot start" << executable << process.errorString();
        throw HostError(kStartFailed);
    }
    process.write(upstreamJson(upstream));
    process.closeWriteChannel();
    // With --detach the started process exits right after the announcement; the
    // forwarder itself lives on in a session of its own.
    const bool finished = co_await qCoro(process).waitForFinished(kStartLimit);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    const QByteArray output = process.readAllStandardOutput();
    const std::optional<ForwarderProcess> forwarder = announcement(output);
    if (finished && process.exitCode() == 0 && forwarder) {
        co_return co_await confirmedStart(*forwarder, directory);
    }
    qCWarning(lcForwarder) << "velmora-tunnel did not start:" << process.exitCode()
                           << process.readAllStandardError();
    if (finished && process.exitCode() == kBadSettingsStatus) {
        throw HostError(QStringLiteral("The proxy settings are not valid."));
    }
    throw HostError(kStartFailed);
}

QCoro::Task<bool> Forwarder::isAlive(ForwarderProcess forwarder) {
    const UnixExchange exchange =
        co_await exchangeOnUnixSocket(forwarder.controlPath, {}, kStatusLimit);
    const std::optional<ForwarderProcess> answered =
        answeringForwarder(exchange, forwarder.controlPath);
    co_return answered && answered->pid == forwarder.pid && answered->port == forwarder.port &&
        (forwarder.startTime == 0 || startTimeOf(forwarder.pid) == forwarder.startTime);
}

QCoro::Task<bool> Forwarder::runs(ForwarderProcess forwarder) {
    const bool answers = co_await isAlive(forwarder);
    co_return answers || (!socketFileExists(forwarder.controlPath) && sameProcess(forwarder));
}

QCoro::Task<> Forwarder::stop(ForwarderProcess forwarder) {
    const std::optional<std::uint64_t> startTime = co_await provenStartTime(forwarder);
    if (!startTime) {
        co_return; // not provably ours: a pid alone may name anybody's process by now
    }
    signalIfStillRunning(forwarder.pid, *startTime, SIGTERM);
    const bool ended = co_await goneWithin(forwarder.pid, *startTime, kStopLimit);
    if (ended) {
        co_return;
    }
    qCWarning(lcForwarder) << "The forwarder did not end on SIGTERM; killing it";
    signalIfStillRunning(forwarder.pid, *startTime, SIGKILL);
    co_await goneWithin(forwarder.pid, *startTime, kKillLimit);
}

QCoro::Task<> Forwarder::stopStrays(std::optional<ForwarderProcess> keep) {
    const QString directory = controlDirectory();
    if (!isPrivateDirectory(directory)) {
        co_return;
    }
    auto round = std::make_shared<StrayRound>();
    round->keptPid = keep ? keep->pid : 0;
    for (const QString& path : controlSockets(directory)) {
        if (!keep || keep->controlPath != path) {
            round->paths.append(path);
        }
    }
    std::vector<QCoro::Task<>> askers;
    while (askers.size() < kStrayAskers && askers.size() < std::size_t(round->paths.size())) {
        askers.push_back(askInTurn(round));
    }
    for (const QCoro::Task<>& asker : askers) {
        co_await asker;
    }
}

} // namespace velmora::host
