#include "connection_record.h"

#include "host_error.h"
#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcRecord, "velmora.native.record", QtWarningMsg)

const QString kFileName = QStringLiteral("native_connection.json");
constexpr int kFormat = 1;

constexpr std::array<const char*, 9> kReportedKeys = {"connectionType", "profileId",   "sessionId",
                                                      "accountId",      "countryCode", "country",
                                                      "state",          "city",        "protocol"};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes `bytes` to a new file next to `target`, flushes it and renames it over
// `target`; then flushes the directory, so that the rename itself survives a crash.
bool replaceAtomically(const QString& target, const std::string& bytes) {
    const QByteArray path = QFile::encodeName(target);
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // 0600, O_EXCL
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    const QByteArray directory = QFile::encodeName(QFileInfo(target).absolutePath());
    if (const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

Json ConnectionRecord::reportedValues(const Json& connectArgument) {
    Json values = Json::object();
    for (const char* key : kReportedKeys) {
        if (const Json* value = member(connectArgument, key)) {
            values[key] = *value;
        }
    }
    return values;
}

Json ConnectionRecord::toJson() const {
    return {{"format", kFormat},
            {"values", reportedValues(values)},
            {"phase", toUtf8(phase)},
            {"connectedAt", connectedAt},
            {"forwarder", forwarder.toJson()},
            {"backend", toUtf8(backend)},
            {"replaced", replaced},
            {"webRtc", webRtc}};
}

std::optional<ConnectionRecord> ConnectionRecord::fromJson(const Json& document) {
    try {
        const Json* values = optionalObject(document, "values");
        const Json* forwarder = optionalObject(document, "forwarder");
        const std::optional<ForwarderProcess> process =
            forwarder ? ForwarderProcess::fromJson(*forwarder) : std::nullopt;
        const std::optional<QString> backend = optionalString(document, "backend");
        if (!document.is_object() || !process || !backend) {
            return std::nullopt;
        }
        ConnectionRecord record;
        record.values = values ? reportedValues(*values) : Json::object();
        record.phase = optionalString(document, "phase").value_or(kPhaseConnecting);
        record.connectedAt = optionalInteger(document, "connectedAt").value_or(0);
        record.forwarder = *process;
        record.backend = *backend;
        record.replaced = document.value("replaced", Json());
        record.webRtc = optionalBool(document, "webRtc").value_or(false);
        return record;
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

ConnectionRecordFile::ConnectionRecordFile(QString path)
    : path_(std::move(path)) {}

ConnectionRecordFile ConnectionRecordFile::inAppDataDirectory() {
    return ConnectionRecordFile(QDir(AppPaths::applicationSupportDirectory()).filePath(kFileName));
}

std::optional<ConnectionRecord> ConnectionRecordFile::load() const {
    QFile file(path_);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRecord) << "Cannot read the connection record" << path_ << file.errorString();
        return std::nullopt;
    }
    std::optional<ConnectionRecord> record =
        ConnectionRecord::fromJson(parseJson(file.readAll().toStdString()));
    if (!record) {
        qCWarning(lcRecord) << "The connection record" << path_ << "is unreadable; ignored";
    }
    return record;
}

void ConnectionRecordFile::save(const ConnectionRecord& record) const {
    if (!replaceAtomically(path_, record.toJson().dump(2) + "\n")) {
        qCWarning(lcRecord) << "Cannot write the connection record" << path_
                            << qt_error_string(errno);
        throw HostError(QStringLiteral("The connection could not be recorded on this computer."));
    }
}

void ConnectionRecordFile::remove() const {
    QFile::remove(path_);
}

} // namespace velmora::host
