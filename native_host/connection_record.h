#pragma once

#include "core/json_support.h"
#include "forwarder.h"

#include <QString>
#include <optional>

namespace velmora::host {

// The phases of a recorded connection: applied but not yet confirmed by the app, in
// force, and being taken down (a record found in this phase is finished, never
// reported as a connection).
inline const QString kPhaseConnecting = QStringLiteral("connecting");
inline const QString kPhaseConnected = QStringLiteral("connected");
inline const QString kPhaseDisconnecting = QStringLiteral("disconnecting");

// What the host knows about the connection in force; kept in a file so that a
// connection outlasts the app. It never holds a password, nor the user name the
// upstream is logged in to with; the user names of the user's own proxy settings that
// it replaced are kept in `replaced`, to be put back.
struct ConnectionRecord {
    // The values of the "connectProxy" call that "getConnectionState" reports, as given.
    Json values = Json::object();
    QString phase = kPhaseConnecting;
    qint64 connectedAt = 0; // milliseconds since the epoch, UTC
    ForwarderProcess forwarder;
    QString backend;     // the backend that replaced the settings
    Json replaced;       // what it replaced, in its own form
    bool webRtc = false; // whether the host switched Chrome's protection on

    Json toJson() const;
    // nullopt for a document that is not such a record.
    static std::optional<ConnectionRecord> fromJson(const Json& document);

    // The keys of a "connectProxy" argument that the record keeps.
    static Json reportedValues(const Json& connectArgument);
};

// The record's file. Saving replaces it atomically (a temporary file in the same
// directory, flushed to disk, renamed over it), so that a crash leaves the old or
// the new record, never a torn one.
class ConnectionRecordFile {
public:
    explicit ConnectionRecordFile(QString path);

    // The app data directory's connection record.
    static ConnectionRecordFile inAppDataDirectory();

    const QString& path() const { return path_; }

    // nullopt when there is none or it cannot be read (which is logged).
    std::optional<ConnectionRecord> load() const;
    // Throws HostError when the record cannot be written.
    void save(const ConnectionRecord& record) const;
    void remove() const;

private:
    QString path_;
};

} // namespace velmora::host
