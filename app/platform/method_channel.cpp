#include "platform/method_channel.h"

#include "platform/event_loop_turn.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

// One handler per channel name for the whole process. Only the UI thread
// registers and calls, so the table needs no lock.
QHash<QString, MethodChannel::Handler>& handlers() {
    static QHash<QString, MethodChannel::Handler> table;
    return table;
}

void assertUiThread() {
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

// What the channel's encoding can carry. nlohmann also holds binary blobs,
// discarded parse results and unsigned numbers beyond 64-bit signed range; none
// of them has a form on the other side.
bool isChannelValue(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
    case Json::value_t::string:
        return true;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& element : value) {
            if (!isChannelValue(element)) {
                return false;
            }
        }
        return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return false;
    }
    return false;
}

} // namespace

PlatformException::PlatformException(QString code, std::optional<QString> message, Json details)
    : code_(std::move(code))
    , message_(std::move(message))
    , details_(std::move(details))
    // Messages and details may carry what the user typed; only the code is safe
    // to end up in a log.
    , what_(code_.toStdString()) {}

MissingPluginException::MissingPluginException(QString channel, QString method)
    : method_(std::move(method))
    , what_("No handler for method " + method_.toStdString() + " on channel " +
            channel.toStdString()) {}

MethodChannel::MethodChannel(QString name)
    : name_(std::move(name)) {}

QCoro::Task<Json> MethodChannel::invokeMethod(QString method, Json argument) const {
    assertUiThread();
    // Copied before the first wait: a channel object may be a temporary that is
    // gone by the time the handler answers.
    const QString channel = name_;
    if (!isChannelValue(argument)) {
        throw std::invalid_argument("Channel argument is not a channel value");
    }
    co_await laterEventLoopTurn();
    // Looked up after the wait, so that a handler removed in between is not called;
    // a copy, so that replacing it while it runs leaves the running one intact.
    const Handler handler = handlers().value(channel);
    if (!handler) {
        throw MissingPluginException(channel, method);
    }
    Json answer = co_await handler(method, std::move(argument));
    if (!isChannelValue(answer)) {
        throw PlatformException(QStringLiteral("INVALID_REPLY"));
    }
    co_return answer;
}

void MethodChannel::setMethodCallHandler(const QString& name, Handler handler) {
    assertUiThread();
    if (handler) {
        handlers().insert(name, std::move(handler));
    } else {
        handlers().remove(name);
    }
}

} // namespace velmora
