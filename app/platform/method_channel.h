#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// An error answer of the other side of a channel: a code, an optional message
// fit to show, and details the app does not look at.
class PlatformException : public std::exception {
public:
    PlatformException(QString code, std::optional<QString> message = std::nullopt,
                      Json details = nullptr);

    const QString& code() const { return code_; }
    const std::optional<QString>& message() const { return message_; }
    const Json& details() const { return details_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString code_;
    std::optional<QString> message_;
    Json details_;
    std::string what_;
};

// Nobody answers this method on this channel.
class MissingPluginException : public std::exception {
public:
    MissingPluginException(QString channel, QString method);
    const QString& method() const { return method_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString method_;
    std::string what_;
};

// A named, in-process method channel: the app calls a method with one value and
// gets one value back, or a PlatformException. Values are JSON values (null,
// booleans, 64-bit integers, reals, texts, lists, maps with text keys).
class MethodChannel {
public:
    // A handler answers one call; it throws PlatformException for an error
    // answer and MissingPluginException for a method it does not know.
    using Handler = std::function<QCoro::Task<Json>(QString method, Json argument)>;

    explicit MethodChannel(QString name);

    const QString& name() const { return name_; }

    // Calls `method` with `argument` and waits for the answer. Throws what the
    // handler throws, and MissingPluginException when no handler is registered.
    // The answer always arrives on a later turn of the event loop.
    QCoro::Task<Json> invokeMethod(QString method, Json argument = nullptr) const;

    // Registers the one handler of a channel name, replacing any earlier one; an
    // empty handler removes it.
    static void setMethodCallHandler(const QString& name, Handler handler);

private:
    QString name_;
};

} // namespace velmora
