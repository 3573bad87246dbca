#pragma once

#include "core/json_support.h"

#include <QByteArray>
#include <QString>

// How the service client reads an answer and chooses the sentence a user sees.
namespace velmora::api {

inline const QString kSessionExpired =
    QStringLiteral("Your session has expired. Please sign in again.");
inline const QString kServiceUnreachable =
    QStringLiteral("Velmora could not reach the service. Check your connection and try again.");

// The service's own message: a non-blank "message", else the first usable entry
// of the "errors" object; empty when there is none.
QString messageFromPayload(const Json& payload);

// The service's message, or empty when it is missing or the bare "server error".
QString usableMessage(const Json& payload);

// The sentence for a failed status when the service gave none.
QString defaultMessageForStatus(int status);

// Whether a 403 message says that the account has lost access.
bool isAccessRevokedMessage(const QString& message);

// The body as text: by its declared character set; UTF-8 for JSON without one;
// Latin-1 for anything else without a known one.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

// The body parsed as a JSON object; an empty object when it is not one.
Json payloadFromText(const QString& text);

// The build number as plain decimal when it is a whole number of 0 or more;
// "5" otherwise.
QString installedBuildNumber(const QString& rawBuildNumber);

} // namespace velmora::api
