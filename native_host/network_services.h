#pragma once

#include "core/json_support.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The text side of macOS's networksetup: reading its answers and writing the command
// chains the helper runs. No processes here, so that all of it is testable anywhere.
namespace velmora::host::networksetup {

// The three system proxies a service has, all pointed at the forwarder.
enum class ProxyKind { web, secureWeb, socks };
inline constexpr std::array kProxyKinds = {ProxyKind::web, ProxyKind::secureWeb, ProxyKind::socks};

// One proxy of one network service as `-get…proxy` reports it. `user` is the user name
// for an authenticated proxy, where the tool names one; the password only ever lives in
// the system keychain.
struct ProxySetting {
    bool enabled = false;
    QString server;
    int port = 0;
    bool authenticated = false;
    QString user;

    bool operator==(const ProxySetting&) const = default;

    Json toJson() const;
    // nullopt for anything that is not such an object. A setting recorded without the
    // authentication (by an earlier version) reads as not authenticated.
    static std::optional<ProxySetting> fromJson(const Json& value);
};

// Whether `setting` sends a service's traffic to the forwarder on `port`, however it
// logs in.
bool sendsToForwarder(const std::optional<ProxySetting>& setting, int port);
// Whether `now` is `previous` put back but for its authentication, which is still off:
// a restore was cut short between the address and the login.
bool loginStillOff(const std::optional<ProxySetting>& now, const ProxySetting& previous);

// Where the forwarder listens: the only host the system proxies are pointed at.
inline const QString kForwarderHost = QStringLiteral("127.0.0.1");

QString getSubcommand(ProxyKind kind);
// The record's key of a kind: "web", "secureWeb", "socks".
const char* recordKey(ProxyKind kind);

// The enabled services of a `-listallnetworkservices` answer, in its order. Its first
// line explains the asterisk that marks a disabled service.
QStringList enabledServices(const QString& listing);

// A `-get…proxy` answer ("Enabled: Yes", "Server: …", "Port: …", "Authenticated Proxy
// Enabled: 1", "Username: …"); nullopt when it has no Enabled line: the tool reports
// errors, an unknown service among them, on standard output and may still exit with
// status 0.
std::optional<ProxySetting> parseProxySetting(const QString& answer);

// Whether a service name can travel in a helper command: the helper cuts a command at
// every "&&", even inside quotes, so such a name cannot be written at all.
bool canBeCommanded(const QString& service);

// One word, quoted so that the helper's word splitting gives it back unchanged.
QString quoteWord(const QString& word);

// One call of the tool: its arguments, the tool itself left out.
using Step = QStringList;

// Points all three proxies of `service` at the forwarder on `port`, without
// authentication, and switches them on.
QList<Step> pointAtForwarder(const QString& service, int port);
// Puts one proxy of `service` back to `previous`: server, port and state, without
// authentication.
QList<Step> restoreSetting(const QString& service, ProxyKind kind, const ProxySetting& previous);
// Switches the authentication of a proxy put back by `restoreSetting` on again, with
// its user name and no password: we never have it, and the one the keychain holds is
// left alone. Nothing when it had no authentication, or no user name is known.
QList<Step> restoreLogin(const QString& service, ProxyKind kind, const ProxySetting& previous);

// The helper's command: every step as a call of `toolPath`, joined by "&&".
QString commandChain(const QString& toolPath, const QList<Step>& steps);

} // namespace velmora::host::networksetup
