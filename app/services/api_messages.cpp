#include "services/api_messages.h"

#include <QStringDecoder>

namespace velmora::api {

namespace {

// "charset" and the media type of a Content-Type header, both lower case.
struct ContentType {
    QByteArray mediaType;
    QByteArray charset;
};

ContentType parseContentType(const QByteArray& header) {
    ContentType parsed;
    const QList<QByteArray> parts = header.split(';');
    parsed.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals > 0 && parameter.left(equals).trimmed().toLower() == "charset") {
            QByteArray value = parameter.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            parsed.charset = value.toLower();
        }
    }
    return parsed;
}

std::optional<QStringConverter::Encoding> knownEncoding(const QByteArray& charset) {
    if (charset.isEmpty()) {
        return std::nullopt;
    }
    if (charset == "us-ascii" || charset == "ascii" || charset == "latin1" ||
        charset == "latin-1") {
        return QStringConverter::Latin1;
    }
    return QStringConverter::encodingForName(charset.constData());
}

} // namespace

QString messageFromPayload(const Json& payload) {
    if (const Json* message = member(payload, "message"); message && message->is_string()) {
        QString text = fromUtf8(message->get_ref<const std::string&>()).trimmed();
        if (!text.isEmpty()) {
            return text;
        }
    }
    const Json* errors = member(payload, "errors");
    if (errors == nullptr || !errors->is_object()) {
        return {};
    }
    for (const auto& [key, value] : errors->items()) {
        if (value.is_array() && !value.empty() && value.front().is_string()) {
            return fromUtf8(value.front().get_ref<const std::string&>());
        }
        if (value.is_string()) {
            QString text = fromUtf8(value.get_ref<const std::string&>()).trimmed();
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return {};
}

QString usableMessage(const Json& payload) {
    QString message = messageFromPayload(payload);
    if (message.trimmed().toLower() == QStringLiteral("server error")) {
        return {};
    }
    return message;
}

QString defaultMessageForStatus(int status) {
    switch (status) {
    case 401:
        return QStringLiteral("Your app session has expired. Please sign in again.");
    case 403:
        return QStringLiteral("This request is not allowed for your account.");
    case 422:
        return QStringLiteral("Please check the information and try again.");
    case 429:
        return QStringLiteral("Too many attempts. Please wait a moment and try again.");
    case 500:
    case 502:
    case 503:
    case 504:
        return QStringLiteral("Velmora is temporarily unavailable. Please try again shortly.");
    default:
        return QStringLiteral("The request could not be completed. Please try again.");
    }
}

bool isAccessRevokedMessage(const QString& message) {
    const QString lower = message.toLower();
    return (lower.contains(QStringLiteral("network")) &&
            lower.contains(QStringLiteral("restricted"))) ||
           lower.contains(QStringLiteral("account has been suspended")) ||
           lower.contains(QStringLiteral("account is unavailable"));
}

QString decodeBody(const QByteArray& body, const QByteArray& contentTypeHeader) {
    const ContentType contentType = parseContentType(contentTypeHeader);
    auto encoding = knownEncoding(contentType.charset);
    if (!encoding) {
        encoding = contentType.mediaType == "application/json" && contentType.charset.isEmpty()
                       ? QStringConverter::Utf8
                       : QStringConverter::Latin1;
    }
    QStringDecoder decoder(*encoding);
    return decoder.decode(body);
}

Json payloadFromText(const QString& text) {
    const Json parsed = parseJson(text.toStdString());
    return parsed.is_object() ? parsed : Json::object();
}

QString installedBuildNumber(const QString& rawBuildNumber) {
    const std::optional<qint64> number = parseWholeNumber(rawBuildNumber);
    return number && *number >= 0 ? QString::number(*number) : QStringLiteral("5");
}

} // namespace velmora::api
