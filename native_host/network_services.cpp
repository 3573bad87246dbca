#include "network_services.h"

#include <QRegularExpression>

namespace velmora::host::networksetup {

namespace {

QString subcommandStem(ProxyKind kind) {
    switch (kind) {
    case ProxyKind::web:
        return QStringLiteral("webproxy");
    case ProxyKind::secureWeb:
        return QStringLiteral("securewebproxy");
    case ProxyKind::socks:
        break;
    }
    return QStringLiteral("socksfirewallproxy");
}

QString setSubcommand(ProxyKind kind) {
    return QStringLiteral("-set") + subcommandStem(kind);
}

QString stateSubcommand(ProxyKind kind) {
    return QStringLiteral("-set") + subcommandStem(kind) + QStringLiteral("state");
}

// Only what a shell-style word splitter leaves alone may go unquoted.
bool isPlainWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/:@%+=,-]+$"));
    return plain.match(word).hasMatch();
}

QString onOrOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// "Authenticated Proxy Enabled" reads "1" or "0"; "Yes" is taken too.
bool isSwitchedOn(const QString& value) {
    return value == QLatin1String("1") ||
           value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

// The user name's label, however the tool spaces or capitalises it.
bool isUserNameKey(QString key) {
    key.remove(QLatin1Char(' '));
    return key.compare(QLatin1String("Username"), Qt::CaseInsensitive) == 0;
}

} // namespace

Json ProxySetting::toJson() const {
    return {{"enabled", enabled},
            {"server", toUtf8(server)},
            {"port", port},
            {"authenticated", authenticated},
            {"user", toUtf8(user)}};
}

std::optional<ProxySetting> ProxySetting::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    try {
        return ProxySetting{
            .enabled = optionalBool(value, "enabled").value_or(false),
            .server = optionalString(value, "server").value_or(QString()),
            .port = static_cast<int>(optionalInteger(value, "port").value_or(0)),
            .authenticated = optionalBool(value, "authenticated").value_or(false),
            .user = optionalString(value, "user").value_or(QString()),
        };
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

bool sendsToForwarder(const std::optional<ProxySetting>& setting, int port) {
    return setting && setting->enabled && setting->server == kForwarderHost &&
           setting->port == port;
}

bool loginStillOff(const std::optional<ProxySetting>& now, const ProxySetting& previous) {
    return now && previous.authenticated && !now->authenticated &&
           now->enabled == previous.enabled && now->server == previous.server &&
           now->port == previous.port;
}

QString getSubcommand(ProxyKind kind) {
    return QStringLiteral("-get") + subcommandStem(kind);
}

const char* recordKey(ProxyKind kind) {
    switch (kind) {
    case ProxyKind::web:
        return "web";
    case ProxyKind::secureWeb:
        return "secureWeb";
    case ProxyKind::socks:
        break;
    }
    return "socks";
}

QStringList enabledServices(const QString& listing) {
    QStringList services;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (qsizetype at = 0; at < lines.size(); ++at) {
        QString line = lines[at];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const bool explanation = at == 0 && line.startsWith(QLatin1String("An asterisk"));
        if (explanation || line.trimmed().isEmpty() || line.startsWith(QLatin1Char('*'))) {
            continue;
        }
        services.append(line);
    }
    return services;
}

std::optional<ProxySetting> parseProxySetting(const QString& answer) {
    ProxySetting setting;
    bool sawEnabled = false;
    for (const QString& line : answer.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            continue;
        }
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("Enabled")) {
            sawEnabled = true;
            setting.enabled = value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("Server")) {
            setting.server = value;
        } else if (key == QLatin1String("Port")) {
            setting.port = value.toInt();
        } else if (key == QLatin1String("Authenticated Proxy Enabled")) {
            setting.authenticated = isSwitchedOn(value);
        } else if (isUserNameKey(key)) {
            setting.user = value;
        }
    }
    return sawEnabled ? std::optional(setting) : std::nullopt;
}

bool canBeCommanded(const QString& service) {
    return !service.contains(QLatin1String("&&")) && !service.contains(QLatin1Char('\n'));
}

QString quoteWord(const QString& word) {
    if (isPlainWord(word)) {
        return word;
    }
    // Inside single quotes nothing is special; a single quote itself closes the
    // quotes, goes in escaped, and they open again.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QList<Step> pointAtForwarder(const QString& service, int port) {
    QList<Step> steps;
    for (ProxyKind kind : kProxyKinds) {
        steps.append(
            {setSubcommand(kind), service, kForwarderHost, QString::number(port), onOrOff(false)});
        steps.append({stateSubcommand(kind), service, onOrOff(true)});
    }
    return steps;
}

QList<Step> restoreSetting(const QString& service, ProxyKind kind, const ProxySetting& previous) {
    QList<Step> steps;
    // A proxy that never had a server cannot be given an empty one back; switching it
    // off leaves it as it was to every program.
    if (!previous.server.isEmpty() && canBeCommanded(previous.server)) {
        steps.append({setSubcommand(kind), service, previous.server, QString::number(previous.port),
                      onOrOff(false)});
    }
    steps.append({stateSubcommand(kind), service, onOrOff(previous.enabled)});
    return steps;
}

QList<Step> restoreLogin(const QString& service, ProxyKind kind, const ProxySetting& previous) {
    if (!previous.authenticated || previous.user.isEmpty() || previous.server.isEmpty() ||
        !canBeCommanded(previous.server) || !canBeCommanded(previous.user)) {
        return {};
    }
    // Setting a server also switches the proxy on: its state follows again.
    return {{setSubcommand(kind), service, previous.server, QString::number(previous.port),
             onOrOff(true), previous.user},
            {stateSubcommand(kind), service, onOrOff(previous.enabled)}};
}

QString commandChain(const QString& toolPath, const QList<Step>& steps) {
    QStringList calls;
    for (const Step& step : steps) {
        QStringList words{toolPath};
        for (const QString& argument : step) {
            words.append(quoteWord(argument));
        }
        calls.append(words.join(QLatin1Char(' ')));
    }
    return calls.join(QLatin1String(" && "));
}

} // namespace velmora::host::networksetup
