#pragma once

#include "config/build_settings.h"
#include "config/timing.h"
#include "core/json_support.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace velmora {

// What the exit address of the connection in force looks like.
struct ProxyDiagnosticsResult {
    Q_GADGET
    Q_PROPERTY(QString ip MEMBER ip)
    Q_PROPERTY(QString country MEMBER country)
    Q_PROPERTY(QString city MEMBER city)
    Q_PROPERTY(QString region MEMBER region)
    Q_PROPERTY(QString isp MEMBER isp)
    Q_PROPERTY(QString speed MEMBER speed)

public:
    QString ip;
    QString country;
    QString city;
    QString region;
    QString isp;
    QString speed;

    bool operator==(const ProxyDiagnosticsResult&) const = default;
};

// A diagnostics check failed; the message is fit to show.
class ProxyDiagnosticsError : public std::runtime_error {
public:
    explicit ProxyDiagnosticsError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Finding the direct address and checking the exit address. Class-level
// operations without state.
class ProxyDiagnostics {
public:
    // The public IPv4 address, from the direct-address endpoints asked one after
    // the other; throws ProxyDiagnosticsError("Unable to detect the direct IPv4 address.").
    static QCoro::Task<QString>
    detectDirectIpv4(BuildSettings settings = BuildSettings::fromEnvironment(), Timing timing = {});

    // Asks the host for the exit address and checks it; throws
    // ProxyDiagnosticsError, or the host's own failure unchanged.
    static QCoro::Task<ProxyDiagnosticsResult>
    inspect(std::optional<QString> directIp = std::nullopt,
            std::optional<QString> expectedCountryCode = std::nullopt);

    static ProxyDiagnosticsResult resultFromData(const Json& data,
                                                 const std::optional<QString>& directIp,
                                                 const std::optional<QString>& expectedCountryCode);

    // The first of `keys` whose value's text form is not blank, trimmed; else `fallback`.
    static QString read(const Json& data, std::initializer_list<std::string_view> keys,
                        const QString& fallback = QStringLiteral("Not supplied"));
};

} // namespace velmora
