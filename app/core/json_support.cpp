#include "core/json_support.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velmora {

namespace {

bool looksLikeDecimal(std::string_view text) {
    // Digits with an optional sign, fraction and exponent: what a person writes
    // as a number. Hexadecimal, "inf" and "nan" are not numbers here.
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t whole = digits();
    size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

std::optional<double> parseDecimal(const QString& text) {
    const std::string trimmed = text.trimmed().toStdString();
    if (!looksLikeDecimal(trimmed)) {
        return std::nullopt;
    }
    std::string_view digits = trimmed;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        return digits.front() == '-' ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

JsonTypeError::JsonTypeError(const std::string& key)
    : std::runtime_error("unexpected JSON value type under \"" + key + "\"") {}

std::optional<QString> textForm(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return std::nullopt;
    case Json::value_t::string:
        return fromUtf8(value.get_ref<const std::string&>());
    default:
        return fromUtf8(value.dump());
    }
}

std::optional<QString> memberText(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr ? textForm(*value) : std::nullopt;
}

double toDouble(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    return parseDecimal(textForm(value).value_or(QString())).value_or(0.0);
}

QString locationText(const Json& object, std::initializer_list<std::string_view> keys,
                     const QString& fallback) {
    for (std::string_view key : keys) {
        const Json* value = member(object, key);
        if (value == nullptr) {
            continue;
        }
        QString text = textForm(*value).value_or(QString()).trimmed();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return fallback.trimmed();
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::optional<QString> optionalString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw JsonTypeError(std::string(key));
    }
    return fromUtf8(value->get_ref<const std::string&>());
}

const Json* optionalObject(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value != nullptr && !value->is_object()) {
        throw JsonTypeError(std::string(key));
    }
    return value;
}

const Json* optionalArray(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value != nullptr && !value->is_array()) {
        throw JsonTypeError(std::string(key));
    }
    return value;
}

std::optional<double> optionalNumber(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw JsonTypeError(std::string(key));
    }
    return value->get<double>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw JsonTypeError(std::string(key));
    }
    return value->get<bool>();
}

std::optional<qint64> optionalInteger(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw JsonTypeError(std::string(key));
    }
    return truncatedInteger(*value);
}

qint64 truncatedInteger(const Json& number) {
    if (number.is_number_integer()) {
        return number.is_number_unsigned()
                   ? static_cast<qint64>(std::min<std::uint64_t>(
                         number.get<std::uint64_t>(),
                         static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())))
                   : number.get<qint64>();
    }
    const double value = std::trunc(number.get<double>());
    if (!(value > static_cast<double>(std::numeric_limits<qint64>::min()))) {
        return std::numeric_limits<qint64>::min();
    }
    if (!(value < static_cast<double>(std::numeric_limits<qint64>::max()))) {
        return std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(value);
}

bool isTrue(const Json* value) {
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

Json parseJson(std::string_view text, int maxDepth) {
    bool tooDeep = false;
    const Json::parser_callback_t depthGuard = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    Json parsed = Json::parse(text.begin(), text.end(), depthGuard, /*allow_exceptions=*/false);
    return tooDeep ? Json(Json::value_t::discarded) : parsed;
}

std::optional<qint64> parseWholeNumber(const QString& text) {
    const std::string trimmed = toUtf8(text.trimmed());
    std::string_view digits = trimmed;
    // from_chars reads a minus sign but not a plus sign.
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) {
        digits.remove_prefix(1);
    }
    qint64 value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text, bool asLocalTime) {
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    const QDateTime time = asLocalTime                          ? parsed.toLocalTime()
                           : parsed.timeSpec() == Qt::LocalTime ? parsed
                                                                : parsed.toUTC();
    // An offset or "24:00" can push a time at either end of the four-digit years out of
    // them.
    const int year = time.date().year();
    if (year < 1 || year > 9999) {
        return std::nullopt;
    }
    return time;
}

QString isoDateTimeText(const QDateTime& time) {
    // QDateTime holds milliseconds, so the three-decimal form is always exact and the
    // six-decimal form for microseconds never arises.
    static const QString kFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");
    if (time.timeSpec() == Qt::LocalTime) {
        return time.toString(kFormat);
    }
    return time.toUTC().toString(kFormat) + QLatin1Char('Z');
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(toUtf8(*text)) : Json(nullptr);
}

Json textList(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(toUtf8(text));
    }
    return list;
}

} // namespace velmora
