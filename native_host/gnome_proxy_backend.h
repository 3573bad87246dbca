#pragma once

#include "proxy_backend.h"

#include <QMap>
#include <chrono>
#include <optional>

namespace velmora::host {

// GNOME (and every desktop that follows org.gnome.system.proxy): the proxy settings
// through the gsettings tool, whatever GSettings backend the session uses. Values are
// kept and compared in GVariant text, exactly as gsettings prints them, and handed back
// to it unchanged on restore. No WebRTC protection here, and nothing to approve.
//
// Besides the mode and the http, https and socks addresses, a connection switches the
// http proxy's authentication off (the forwarder needs none, and the user's own proxy
// account must not reach it) and puts it back afterwards. The password key is never
// read into a setting, copied, recorded or written.
class GnomeProxyBackend : public ProxyBackend {
public:
    explicit GnomeProxyBackend(QString gsettings = QStringLiteral("gsettings"));

    QString name() const override { return QStringLiteral("gnome"); }
    QCoro::Task<bool> available() override;
    QCoro::Task<Json> capture() override;
    QCoro::Task<> apply(Json captured, int port) override;
    QCoro::Task<bool> pointsAt(Json captured, int port) override;
    QCoro::Task<> restore(Json captured, int port) override;
    QCoro::Task<bool> setWebRtcProtection(bool enabled) override;
    bool canProtectWebRtc() const override { return false; }
    bool needsAdministratorApproval() const override { return false; }

    // "<schema> <key>" → GVariant text, for the keys this backend handles.
    using Values = QMap<QString, QString>;

    // What the file holding the session's settings looked like at one moment.
    struct StoreStamp {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // seconds since the epoch

        bool operator==(const StoreStamp&) const = default;
    };

private:
    // A listing, with what the settings file looked like just before it was taken.
    struct Listing {
        Values values;
        StoreStamp stamp;
        std::chrono::steady_clock::time_point takenAt;
    };

    QCoro::Task<Values> readAll();
    QCoro::Task<> write(QString schemaAndKey, QString value);

    QString gsettings_;
    std::optional<Listing> lastListing_;
};

} // namespace velmora::host
