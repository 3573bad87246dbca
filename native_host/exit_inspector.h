#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QUrl>
#include <chrono>

namespace velmora::host {

// Asks the IP-echo endpoint through the forwarder on 127.0.0.1:`port`, so that the
// whole local path (forwarder, upstream proxy) is what gets checked, and answers the
// echo's JSON object. When the echo names no speed, `speed` is the time the exchange
// took ("142 ms"). Throws HostError.
QCoro::Task<Json> inspectExit(QUrl echoUrl, int port,
                              std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace velmora::host
