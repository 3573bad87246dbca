/*
 * Converts values both ways between QVariant and JSON, recursing through maps and lists so that
 * nested QML data turns into nested JSON objects and arrays and back. Reals pass through
 * numberFromReal, which keeps whole numbers as JSON integers, and types JSON cannot hold come out
 * as null.
 */
#include "core/json_variant.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

Json numberFromReal(double number) {
    // NaN and the infinities have no JSON form, so they become null.
    if (!std::isfinite(number)) {
        return nullptr;
    }
    // 2^63 as a double: the first whole number beyond qint64.
    constexpr double kIntegerLimit = 9223372036854775808.0;
    // Only a whole value inside the qint64 range becomes an integer: 8080.0 gives 8080, while 2.5
    // and 1e19 stay reals; -2^63 itself fits and converts exactly.
    if (std::trunc(number) == number && number >= -kIntegerLimit && number < kIntegerLimit) {
        return static_cast<qint64>(number);
    }
    return number;
}

Json objectFromMap(const QVariantMap& map) {
    Json object = Json::object();
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        // A QVariantMap iterates sorted by key, so the object's keys come out in that order rather
        // than the order QML built them.
        object[toUtf8(entry.key())] = jsonFromVariant(entry.value());
    }
    return object;
}

Json arrayFromList(const QVariantList& list) {
    Json array = Json::array();
    for (const QVariant& element : list) {
        array.push_back(jsonFromVariant(element));
    }
    return array;
}

} // namespace

Json jsonFromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return numberFromReal(value.toDouble());
    case QMetaType::QString:
        return toUtf8(value.toString());
    case QMetaType::QDateTime:
        // Written as ISO-8601 text with milliseconds, so a date-time reaches JSON as a string.
        return toUtf8(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantMap:
        return objectFromMap(value.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return arrayFromList(value.toList());
    default:
        // Other types become their text when QVariant can convert them to QString; anything else
        // becomes null.
        return value.canConvert<QString>() ? Json(toUtf8(value.toString())) : Json(nullptr);
    }
}

QVariant variantFromJson(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        // A QVariant holding nullptr maps back to null through jsonFromVariant's Nullptr case, so
        // null survives a round trip.
        return QVariant::fromValue(nullptr);
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return fromUtf8(value.get<std::string>());
    case Json::value_t::array: {
        QVariantList list;
        for (const Json& element : value) {
            list.append(variantFromJson(element));
        }
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        // Inserting into a QVariantMap re-sorts the keys, so the JSON key order is lost here.
        for (const auto& [key, element] : value.items()) {
            map.insert(fromUtf8(key), variantFromJson(element));
        }
        return map;
    }
    default:
        // Discarded and binary values end here as an invalid QVariant.
        return {};
    }
}

} // namespace velmora
