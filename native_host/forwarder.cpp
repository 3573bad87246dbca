#include "forwarder.h"

#include "host_error.h"
#include "tool_runner.h"
#include "unix_exchange.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <signal.h>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcForwarder, "velmora.native.forwarder", QtWarningMsg)

const QString kExecutableName = QStringLiteral("velmora-tunnel");
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStatusLimit = std::chrono::seconds(2);
constexpr auto kStopLimit = std::chrono::seconds(3);
constexpr int kBadSettingsStatus = 2;

const QString kStartFailed = QStringLiteral("The local proxy forwarder could not be started.");

std::optional<QString> executableAt(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable() ? std::optional(file.absoluteFilePath())
                                                : std::nullopt;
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
    return forwarder && forwarder->pid > 0 && forwarder->port > 0 ? forwarder : std::nullopt;
}

QCoro::Task<Json> queryStatus(QString controlPath) {
    const UnixExchange exchange = co_await exchangeOnUnixSocket(controlPath, {}, kStatusLimit);
    co_return exchange.reply ? parseJson(exchange.reply->toStdString()) : Json();
}

} // namespace

Json ForwarderProcess::toJson() const {
    return {{"pid", pid}, {"port", port}, {"control", toUtf8(controlPath)}};
}

std::optional<ForwarderProcess> ForwarderProcess::fromJson(const Json& value) {
    try {
        const auto pid = optionalInteger(value, "pid");
        const auto port = optionalInteger(value, "port");
        const auto control = optionalString(value, "control");
        if (!value.is_object() || !pid || !port || !control || control->isEmpty()) {
            return std::nullopt;
        }
        return ForwarderProcess{
            .pid = *pid, .port = static_cast<int>(*port), .controlPath = *control};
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

QCoro::Task<ForwarderProcess> Forwarder::start(QString executable, Upstream upstream) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("--detach")});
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
        co_return *forwarder;
    }
    qCWarning(lcForwarder) << "velmora-tunnel did not start:" << process.exitCode()
                           << process.readAllStandardError();
    if (finished && process.exitCode() == kBadSettingsStatus) {
        throw HostError(QStringLiteral("The proxy settings are not valid."));
    }
    throw HostError(kStartFailed);
}

QCoro::Task<bool> Forwarder::isAlive(ForwarderProcess forwarder) {
    const Json status = co_await queryStatus(forwarder.controlPath);
    co_return status.is_object() && status.value("alive", false) == true &&
        status.value("pid", Json()) == Json(forwarder.pid) &&
        status.value("port", Json()) == Json(forwarder.port);
}

QCoro::Task<> Forwarder::stop(ForwarderProcess forwarder) {
    const bool alive = co_await isAlive(forwarder);
    if (!alive) {
        co_return;
    }
    ::kill(static_cast<pid_t>(forwarder.pid), SIGTERM);
    // The forwarder removes its control socket as it ends.
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (QFileInfo::exists(forwarder.controlPath) &&
           std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

} // namespace velmora::host
