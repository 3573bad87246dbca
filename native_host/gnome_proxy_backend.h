#pragma once

#include "proxy_backend.h"

#include <QMap>

namespace velmora::host {

// GNOME (and every desktop that follows org.gnome.system.proxy): the proxy settings
// through the gsettings tool, whatever GSettings backend the session uses. Values are
// kept and compared in GVariant text, exactly as gsettings prints them, and handed back
// to it unchanged on restore. No WebRTC protection here.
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

    // "<schema> <key>" → GVariant text, for every key below org.gnome.system.proxy.
    using Values = QMap<QString, QString>;

private:
    QCoro::Task<Values> readAll();
    QCoro::Task<> write(QString schemaAndKey, QString value);

    QString gsettings_;
};

} // namespace velmora::host
