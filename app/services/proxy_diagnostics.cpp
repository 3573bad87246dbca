#include "services/proxy_diagnostics.h"

#include "services/native_vpn_controller.h"
#include "services/network_waits.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace velmora {

namespace {

const QString kUndetectable = QStringLiteral("Unable to detect the direct IPv4 address.");
const QString kInvalidExitIp = QStringLiteral("The proxy did not return a valid exit IP.");
const QString kNotThroughProxy = QStringLiteral("Traffic did not pass through the proxy.");
const QString kUnavailable = QStringLiteral("Unavailable");
const QString kUnknownCode = QStringLiteral("unknown");

// An address in one of its plain literal forms: dotted-decimal IPv4 or an IPv6 literal
// without a zone. QHostAddress also reads shorthands such as "1", "1.2.3" or octal
// "010.1.1.1"; no echo service means those, so an IPv4 address must read back as the
// very text it came from.
std::optional<QHostAddress> plainAddress(const QString& text) {
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text)) {
        return std::nullopt;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return address.toString() == text ? std::optional(address) : std::nullopt;
    }
    const bool ipv6 =
        address.protocol() == QAbstractSocket::IPv6Protocol && !text.contains(QLatin1Char('%'));
    return ipv6 ? std::optional(address) : std::nullopt;
}

QUrl endpointUrl(const QString& configured, bool first) {
    QUrl url(configured);
    if (first) {
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
        url.setQuery(query);
    } else if (url.path().isEmpty()) {
        url.setPath(QStringLiteral("/"));
    }
    return url;
}

QNetworkRequest endpointRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("user-agent", "Velmora-Android/1.0");
    // HTTP/1.1 only: the stage limits rely on the reply reporting when its request is on
    // the wire, and a one-line answer gains nothing from HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// The answer body as text; nullopt when it is not well-formed UTF-8. Stateless, so that
// a sequence cut short at the end is an error too, not held back for more input.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? std::nullopt : std::optional(text);
}

// The address an endpoint answered: the body itself, or the `ip` member of a JSON
// object body; nullopt for a body that begins like JSON but is none.
std::optional<QString> answeredAddress(const QString& body) {
    const QString trimmed = body.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        return trimmed;
    }
    const Json decoded = parseJson(toUtf8(trimmed));
    if (!decoded.is_object()) {
        return std::nullopt;
    }
    return memberText(decoded, "ip").value_or(QString()).trimmed();
}

// The IPv4 address in a finished reply, when it is a complete 200 answer that holds one.
std::optional<QString> ipv4From(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply.error() != QNetworkReply::NoError || status.toInt() != 200) {
        return std::nullopt;
    }
    const auto body = strictUtf8(reply.readAll());
    const auto text = body ? answeredAddress(*body) : std::nullopt;
    const auto address = text ? plainAddress(*text) : std::nullopt;
    if (!address || address->protocol() != QAbstractSocket::IPv4Protocol) {
        return std::nullopt;
    }
    return text;
}

QCoro::Task<std::optional<QString>> askEndpoint(QNetworkAccessManager* client, QUrl url,
                                                Timing timing) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(endpointRequest(url)));
    limitReplyStages(reply.get(), {timing.directIpConnectLimit, timing.directIpResponseLimit,
                                   timing.directIpBodyLimit});
    co_await reply.get();
    co_return ipv4From(*reply);
}

} // namespace

QCoro::Task<QString> ProxyDiagnostics::detectDirectIpv4(BuildSettings settings, Timing timing) {
    // One client per search; it goes, with any connection still open, once the search
    // is over. The direct address is the one seen without any proxy.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    client->setProxy(QNetworkProxy::NoProxy);
    for (qsizetype i = 0; i < settings.directIpUrls.size(); ++i) {
        const QUrl url = endpointUrl(settings.directIpUrls.at(i), i == 0);
        if (auto address = co_await askEndpoint(client.get(), url, timing)) {
            co_return *address;
        }
    }
    throw ProxyDiagnosticsError(kUndetectable);
}

QCoro::Task<ProxyDiagnosticsResult>
ProxyDiagnostics::inspect(std::optional<QString> directIp,
                          std::optional<QString> expectedCountryCode) {
    const Json data = co_await NativeVpnController::inspectProxy();
    co_return resultFromData(data, directIp, expectedCountryCode);
}

ProxyDiagnosticsResult
ProxyDiagnostics::resultFromData(const Json& data, const std::optional<QString>& directIp,
                                 const std::optional<QString>& expectedCountryCode) {
    const QString ip = read(data, {"ip", "ipAddress", "query"}, QString());
    const QString country = read(data, {"country", "country_name", "countryName"});
    QString receivedCode =
        read(data, {"countryCode", "country_code", "country_code2", "cc"}, QString()).toUpper();
    if (receivedCode.isEmpty() && country.size() == 2) {
        receivedCode = country.toUpper();
    }

    if (!plainAddress(ip)) {
        throw ProxyDiagnosticsError(kInvalidExitIp);
    }
    if (directIp && !directIp->trimmed().isEmpty() && *directIp == ip) {
        throw ProxyDiagnosticsError(kNotThroughProxy);
    }
    const QString expectedCode = expectedCountryCode.value_or(QString()).trimmed().toUpper();
    if (!expectedCode.isEmpty() && expectedCode != receivedCode) {
        throw ProxyDiagnosticsError(QStringLiteral("Proxy location mismatch: expected ") +
                                    expectedCode + QStringLiteral(", received ") +
                                    (receivedCode.isEmpty() ? kUnknownCode : receivedCode) +
                                    QStringLiteral("."));
    }

    return {
        .ip = ip,
        .country = country,
        .city = read(data, {"city", "cityName"}),
        .region = read(data, {"state", "region", "regionName"}),
        .isp = read(data, {"isp", "org", "organization"}),
        .speed = read(data, {"speed"}, kUnavailable),
    };
}

QString ProxyDiagnostics::read(const Json& data, std::initializer_list<std::string_view> keys,
                               const QString& fallback) {
    // The shared tolerant reader trims its fallback; this one hands it back as given.
    const QString found = locationText(data, keys);
    return found.isEmpty() ? fallback : found;
}

} // namespace velmora
