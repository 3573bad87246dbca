#pragma once

// GNOME's settings read and written the way another program (or the user) would: with
// the gsettings tool, in whatever session the environment names.
#include "task_runner.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velmora::host::gsettings {

// "<schema> <key>" → GVariant text.
using Settings = std::map<std::string, std::string>;

inline QStringList words(const std::string& schemaAndKey) {
    return QString::fromStdString(schemaAndKey).split(QLatin1Char(' '));
}

inline std::string get(const std::string& schemaAndKey) {
    QStringList arguments = words(schemaAndKey);
    arguments.prepend(QStringLiteral("get"));
    const auto outcome = velmora::testing::run(runTool(QStringLiteral("gsettings"), arguments));
    return outcome.value->standardOutput.trimmed().toStdString();
}

inline void set(const std::string& schemaAndKey, const std::string& value) {
    QStringList arguments = words(schemaAndKey);
    arguments.prepend(QStringLiteral("set"));
    arguments.append(QString::fromStdString(value));
    const auto outcome = velmora::testing::run(runTool(QStringLiteral("gsettings"), arguments));
    ASSERT_TRUE(outcome.value->succeeded()) << outcome.value->standardError.toStdString();
}

inline Settings getAll(const std::vector<std::string>& keys) {
    Settings settings;
    for (const std::string& key : keys) {
        settings[key] = get(key);
    }
    return settings;
}

// Every key a connection writes or must leave alone: the mode, the automatic
// configuration, the hosts that bypass the proxy, the addresses, the http login and its
// password.
inline const std::vector<std::string> kProxyKeys = {
    "org.gnome.system.proxy mode",
    "org.gnome.system.proxy autoconfig-url",
    "org.gnome.system.proxy ignore-hosts",
    "org.gnome.system.proxy.http host",
    "org.gnome.system.proxy.http port",
    "org.gnome.system.proxy.http use-authentication",
    "org.gnome.system.proxy.http authentication-user",
    "org.gnome.system.proxy.http authentication-password",
    "org.gnome.system.proxy.https host",
    "org.gnome.system.proxy.https port",
    "org.gnome.system.proxy.socks host",
    "org.gnome.system.proxy.socks port",
};

// The user's own settings before a connection: an automatic configuration, and an http
// proxy they log in to (whose password must never be touched).
inline const char* const kProxyPassword = "'S3cret pw, never ours'";
inline void setUsersOwnProxy() {
    set("org.gnome.system.proxy mode", "'auto'");
    set("org.gnome.system.proxy autoconfig-url", "'http://wpad.example/proxy.pac'");
    set("org.gnome.system.proxy.http host", "'corp-proxy.example'");
    set("org.gnome.system.proxy.http port", "3128");
    set("org.gnome.system.proxy.http use-authentication", "true");
    set("org.gnome.system.proxy.http authentication-user", "'dana'");
    set("org.gnome.system.proxy.http authentication-password", kProxyPassword);
}

// `before` as a connection to the forwarder on `port` leaves it.
inline Settings pointingAt(Settings before, int port) {
    for (const char* kind : {"http", "https", "socks"}) {
        const std::string schema = std::string("org.gnome.system.proxy.") + kind;
        before[schema + " host"] = "'127.0.0.1'";
        before[schema + " port"] = std::to_string(port);
    }
    before["org.gnome.system.proxy mode"] = "'manual'";
    before["org.gnome.system.proxy.http use-authentication"] = "false";
    before["org.gnome.system.proxy.http authentication-user"] = "''";
    return before;
}

} // namespace velmora::host::gsettings
