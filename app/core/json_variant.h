#pragma once

#include "core/json_support.h"

#include <QVariant>

namespace velmora {

// Values between JSON and QML. QML hands over maps, lists, texts, truth values and
// numbers; a map or list from QML becomes a JSON object or array, a whole number held
// as a real becomes a JSON integer (JavaScript has one kind of number, and readers
// such as a port's do not take 8080.0 for 8080), and anything JSON cannot hold (NaN,
// functions, unknown types without a text form) becomes null.
Json jsonFromVariant(const QVariant& value);

// A JSON value as QML sees it: objects as maps, arrays as lists, null as null.
QVariant variantFromJson(const Json& value);

} // namespace velmora
