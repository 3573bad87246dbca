#include "gnome_proxy_backend.h"

#include "host_error.h"
#include "tool_runner.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>

#include <sys/stat.h>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcGnome, "velmora.native.gnome", QtWarningMsg)

using Setting = std::pair<QString, QString>;
using StoreStamp = GnomeProxyBackend::StoreStamp;

const QString kSchema = QStringLiteral("org.gnome.system.proxy");
const QString kReadFailed = QStringLiteral("The system proxy settings could not be read.");
const QString kChangeFailed = QStringLiteral("The system proxy settings could not be changed.");

// A listing is only reused when the settings file had been quiet this long before it
// was taken, and never for longer than the second figure (a clock set back could
// otherwise hide a change).
constexpr std::chrono::seconds kQuietBeforeReuse{2};
constexpr std::chrono::seconds kLongestReuse{30};

// The keys that send programs to the forwarder and the GVariant text it gives each, in
// the order they are written: the addresses first, the mode last, so that programs
// switch once, to a complete setting.
QList<Setting> routeValues(int port) {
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

// What programs would log in to the forwarder with: nothing. It needs no credentials,
// and the account the user has at their own proxy is none of its business. The
// password stays in its key, untouched: without the switch and the user name nobody
// sends it.
QList<Setting> loginValues() {
    return {
        {QStringLiteral("org.gnome.system.proxy.http use-authentication"), QStringLiteral("false")},
        {QStringLiteral("org.gnome.system.proxy.http authentication-user"), QStringLiteral("''")},
    };
}

// Everything a connection writes, in the order it is written: the login goes before
// the addresses, so that no program ever logs in to the forwarder.
QList<Setting> ourValues(int port) {
    return loginValues() + routeValues(port);
}

bool isOurKey(const QString& schemaAndKey) {
    const QList<Setting> ours = ourValues(0);
    return std::any_of(ours.begin(), ours.end(),
                       [&](const Setting& setting) { return setting.first == schemaAndKey; });
}

// `gsettings list-recursively` prints "<schema> <key> <value>" per line. Only our keys
// are kept: the user's proxy password, which the listing prints too, goes no further.
GnomeProxyBackend::Values parseListing(const QString& listing) {
    GnomeProxyBackend::Values values;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype first = line.indexOf(QLatin1Char(' '));
        const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
        if (second > 0 && isOurKey(line.left(second))) {
            values.insert(line.left(second), line.mid(second + 1));
        }
    }
    return values;
}

// The file the session's GSettings live in, when we know it: the key file with
// GSETTINGS_BACKEND=keyfile, else dconf's user database (GNOME's own choice). A dconf
// profile or another backend may keep them anywhere; then every read asks gsettings.
std::optional<QString> settingsStoreFile() {
    const QString backend = qEnvironmentVariable("GSETTINGS_BACKEND");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (backend == QLatin1String("keyfile")) {
        return config + QStringLiteral("/glib-2.0/settings/keyfile");
    }
    const bool dconf = backend.isEmpty() || backend == QLatin1String("dconf");
    if (dconf && qEnvironmentVariableIsEmpty("DCONF_PROFILE")) {
        return config + QStringLiteral("/dconf/user");
    }
    return std::nullopt;
}

std::optional<StoreStamp> settingsStoreStamp() {
    const std::optional<QString> file = settingsStoreFile();
    struct stat status = {};
    if (!file || ::stat(QFile::encodeName(*file).constData(), &status) != 0) {
        return std::nullopt;
    }
    return StoreStamp{.device = static_cast<qint64>(status.st_dev),
                      .inode = static_cast<qint64>(status.st_ino),
                      .size = static_cast<qint64>(status.st_size),
                      .modified = static_cast<qint64>(status.st_mtime)};
}

// Both backends replace the whole file on every change, so another file, size or
// modification time means a change. The time has whole seconds: a change in the same
// second as the one before may leave the same stamp, which a file quiet for longer
// than that before the listing rules out.
bool quietLongEnough(const StoreStamp& stamp) {
    return stamp.modified <= QDateTime::currentSecsSinceEpoch() - kQuietBeforeReuse.count();
}

} // namespace

GnomeProxyBackend::GnomeProxyBackend(QString gsettings)
    : gsettings_(std::move(gsettings)) {}

QCoro::Task<bool> GnomeProxyBackend::available() {
    QStringList arguments{QStringLiteral("writable"), kSchema, QStringLiteral("mode")};
    const ToolRun run = co_await runTool(gsettings_, arguments);
    co_return run.succeeded() && run.standardOutput.trimmed() == "true";
}

// The host asks every second whether its settings are still in force, and a gsettings
// run costs several milliseconds; so a listing is reused for as long as the file behind
// the settings provably has not changed (a stat), and taken again at once when it has.
QCoro::Task<GnomeProxyBackend::Values> GnomeProxyBackend::readAll() {
    const std::optional<StoreStamp> stamp = settingsStoreStamp();
    const auto now = std::chrono::steady_clock::now();
    if (lastListing_ && stamp && lastListing_->stamp == *stamp &&
        now - lastListing_->takenAt < kLongestReuse) {
        // A copy: QCoro's co_return moves from whatever lvalue it is given.
        co_return Values(lastListing_->values);
    }
    lastListing_.reset();
    QStringList arguments{QStringLiteral("list-recursively"), kSchema};
    const ToolRun run = co_await runTool(gsettings_, arguments);
    if (!run.succeeded()) {
        qCWarning(lcGnome) << "gsettings list-recursively failed:" << run.standardError;
        throw HostError(kReadFailed);
    }
    Values values = parseListing(QString::fromUtf8(run.standardOutput));
    if (stamp && quietLongEnough(*stamp)) {
        lastListing_ = Listing{.values = values, .stamp = *stamp, .takenAt = now};
    }
    co_return values;
}

QCoro::Task<> GnomeProxyBackend::write(QString schemaAndKey, QString value) {
    lastListing_.reset();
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
    for (const auto& [key, ignored] : ourValues(0)) {
        if (!current.contains(key)) {
            throw HostError(kReadFailed);
        }
        captured[toUtf8(key)] = toUtf8(current.value(key));
    }
    co_return captured;
}

QCoro::Task<> GnomeProxyBackend::apply(Json, int port) {
    const QList<Setting> ours = ourValues(port);
    for (const auto& [key, value] : ours) {
        co_await write(key, value);
    }
}

QCoro::Task<bool> GnomeProxyBackend::pointsAt(Json, int port) {
    const Values current = co_await readAll();
    for (const auto& [key, value] : routeValues(port)) {
        if (current.value(key) != value) {
            co_return false;
        }
    }
    co_return true;
}

// In the reverse order of `apply`: the mode first, so that programs stop using the
// forwarder before its address goes, and the login last, once nothing points at it. A
// key missing from `captured` (a record of an earlier version) is left as it is.
QCoro::Task<> GnomeProxyBackend::restore(Json captured, int port) {
    const Values current = co_await readAll();
    QList<Setting> ours = ourValues(port);
    std::reverse(ours.begin(), ours.end());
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
