#include "gnome_proxy_backend.h"

#include "host_error.h"
#include "tool_runner.h"

#include <QLoggingCategory>
#include <algorithm>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcGnome, "velmora.native.gnome", QtWarningMsg)

const QString kSchema = QStringLiteral("org.gnome.system.proxy");
const QString kChangeFailed = QStringLiteral("The system proxy settings could not be changed.");

// The keys the forwarder takes over and the GVariant text it gives each, in the order
// they are written: the addresses first, the mode last, so that programs switch once,
// to a complete setting.
QList<std::pair<QString, QString>> forwarderValues(int port) {
    const QString host = QStringLiteral("'127.0.0.1'");
    const QString number = QString::number(port);
    return {
        {QStringLiteral("org.gnome.system.proxy.http host"), host},
        {QStringLiteral("org.gnome.system.proxy.http port"), number},
        {QStringLiteral("org.gnome.system.proxy.https host"), host},
        {QStringLiteral("org.gnome.system.proxy.https port"), number},
        {QStringLiteral("org.gnome.system.proxy.socks host"), host},
        {QStringLiteral("org.gnome.system.proxy.socks port"), number},
        {QStringLiteral("org.gnome.system.proxy mode"), QStringLiteral("'manual'")},
    };
}

// `gsettings list-recursively` prints "<schema> <key> <value>" per line.
GnomeProxyBackend::Values parseListing(const QString& listing) {
    GnomeProxyBackend::Values values;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype first = line.indexOf(QLatin1Char(' '));
        const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
        if (second > 0) {
            values.insert(line.left(second), line.mid(second + 1));
        }
    }
    return values;
}

} // namespace

GnomeProxyBackend::GnomeProxyBackend(QString gsettings)
    : gsettings_(std::move(gsettings)) {}

QCoro::Task<bool> GnomeProxyBackend::available() {
    QStringList arguments{QStringLiteral("writable"), kSchema, QStringLiteral("mode")};
    const ToolRun run = co_await runTool(gsettings_, arguments);
    co_return run.succeeded() && run.standardOutput.trimmed() == "true";
}

QCoro::Task<GnomeProxyBackend::Values> GnomeProxyBackend::readAll() {
    QStringList arguments{QStringLiteral("list-recursively"), kSchema};
    const ToolRun run = co_await runTool(gsettings_, arguments);
    if (!run.succeeded()) {
        qCWarning(lcGnome) << "gsettings list-recursively failed:" << run.standardError;
        throw HostError(QStringLiteral("The system proxy settings could not be read."));
    }
    co_return parseListing(QString::fromUtf8(run.standardOutput));
}

QCoro::Task<> GnomeProxyBackend::write(QString schemaAndKey, QString value) {
    QStringList arguments{QStringLiteral("set")};
    arguments.append(schemaAndKey.split(QLatin1Char(' ')));
    arguments.append(value);
    const ToolRun run = co_await runTool(gsettings_, arguments);
    if (!run.succeeded()) {
        qCWarning(lcGnome) << "gsettings set" << schemaAndKey << "failed:" << run.standardError;
        throw HostError(kChangeFailed);
    }
}

QCoro::Task<Json> GnomeProxyBackend::capture() {
    const Values current = co_await readAll();
    Json captured = Json::object();
    for (const auto& [key, ignored] : forwarderValues(0)) {
        if (!current.contains(key)) {
            throw HostError(QStringLiteral("The system proxy settings could not be read."));
        }
        captured[toUtf8(key)] = toUtf8(current.value(key));
    }
    co_return captured;
}

QCoro::Task<> GnomeProxyBackend::apply(Json, int port) {
    const QList<std::pair<QString, QString>> ours = forwarderValues(port);
    for (const auto& [key, value] : ours) {
        co_await write(key, value);
    }
}

QCoro::Task<bool> GnomeProxyBackend::pointsAt(Json, int port) {
    const Values current = co_await readAll();
    for (const auto& [key, value] : forwarderValues(port)) {
        if (current.value(key) != value) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> GnomeProxyBackend::restore(Json captured, int port) {
    const Values current = co_await readAll();
    QList<std::pair<QString, QString>> ours = forwarderValues(port);
    // The mode first: programs stop using the forwarder before its address goes.
    std::rotate(ours.rbegin(), ours.rbegin() + 1, ours.rend());
    for (const auto& [key, value] : ours) {
        const Json* previous = member(captured, toUtf8(key));
        if (previous && previous->is_string() && current.value(key) == value) {
            co_await write(key, fromUtf8(previous->get<std::string>()));
        }
    }
}

QCoro::Task<bool> GnomeProxyBackend::setWebRtcProtection(bool) {
    co_return false;
}

} // namespace velmora::host
