#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace velmora {

// Every JSON value of the app keeps its keys in the order they came in.
using Json = nlohmann::ordered_json;

// A record reader met a value of the wrong kind under a key it uses.
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(const std::string& key);
};

// The value's text form: a string as it is, an integer in decimal, a real in its
// shortest round-trip form (12.0 stays "12.0"), true/false, arrays and objects as
// compact JSON; nullopt for null.
std::optional<QString> textForm(const Json& value);

// A JSON number as a real; anything else by its text form parsed as a decimal
// number with blanks around it allowed; 0 when that is not a number.
double toDouble(const Json& value);

// The text form of the value under `key`; nullopt when the key is absent or holds
// null, so that the caller's default applies.
std::optional<QString> memberText(const Json& object, std::string_view key);

// The first value under `keys` whose text form is not empty once trimmed,
// trimmed; otherwise the trimmed fallback. Missing and null values count as empty.
QString locationText(const Json& object, std::initializer_list<std::string_view> keys,
                     const QString& fallback = {});

// The value under `key` of an object, or nullptr when the key is absent, holds
// null, or `object` is not an object.
const Json* member(const Json& object, std::string_view key);

// Typed reads of a key that must hold a value of the stated kind or be absent
// (null counts as absent); another kind throws JsonTypeError.
std::optional<QString> optionalString(const Json& object, std::string_view key);
const Json* optionalObject(const Json& object, std::string_view key);
const Json* optionalArray(const Json& object, std::string_view key);
std::optional<double> optionalNumber(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// A number read as a whole number (see truncatedInteger). Ids stay exact beyond the
// 53 bits a double holds, which is why this does not go through optionalNumber.
std::optional<qint64> optionalInteger(const Json& object, std::string_view key);

// Whole number of a JSON number, the fraction dropped toward zero.
qint64 truncatedInteger(const Json& number);

// True only for the JSON literal true.
bool isTrue(const Json* value);

// A decimal whole number with blanks around it and an optional sign; nullopt for
// anything else, fractions and numbers beyond 64 bits included.
std::optional<qint64> parseWholeNumber(const QString& text);

// An ISO-8601 date-time text: a time without zone designator stays local, one with
// "Z" or an offset is kept in UTC, or turned into local time with `asLocalTime`.
// nullopt when it does not parse or falls outside the four-digit years (it would
// then be written in a form that does not read back).
std::optional<QDateTime> parseIsoDateTime(const QString& text, bool asLocalTime = false);
// ISO-8601 with milliseconds: local time without zone designator, any other time in
// UTC with "Z".
QString isoDateTimeText(const QDateTime& time);

// A text, or JSON null when there is none.
Json textOrNull(const std::optional<QString>& text);
// A JSON list of the texts, in order.
Json textList(const QStringList& texts);

// Parses JSON text; a discarded value when it is not JSON or nests deeper than
// `maxDepth`, since readers and writers of such a document recurse through it.
// Objects keep their keys in text order; a repeated key keeps its first place and
// takes its last value, as with Json::parse. Time grows with the text's length
// alone, however wide or deep its objects. Throws nothing but std::bad_alloc.
Json parseJson(std::string_view text, int maxDepth = 256);

inline QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string toUtf8(const QString& text) {
    return text.toStdString();
}

} // namespace velmora
