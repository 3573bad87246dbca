#include "core/json_support.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// One member of an object still being read.
struct PendingMember {
    std::string key;
    Json value;
    // Its value went to the first member of the same key.
    bool repeated = false;
};

// ordered_json::parse keeps a repeated key where it first appeared, with the last
// value given to it; so do we. Moves each repeat's value to the first member of its
// key and marks it; returns how many keys are left.
//
// The first member of each key is looked up in a flat table of at least twice as
// many slots as members: no allocation per key, and a slot or two looked at per
// lookup however wide the object. Probing by growing steps keeps keys whose hashes
// land close together from piling up into one long run.
size_t foldRepeatedKeys(std::span<PendingMember> members) {
    if (members.size() < 2) {
        return members.size();
    }
    constexpr size_t kEmpty = std::numeric_limits<size_t>::max();
    struct Slot {
        size_t hash = 0;
        size_t member = kEmpty;
    };
    std::vector<Slot> table(std::bit_ceil(2 * members.size()));
    const size_t mask = table.size() - 1;
    size_t distinct = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const size_t hash = std::hash<std::string_view>{}(members[i].key);
        for (size_t at = hash & mask, step = 1;; at = (at + step++) & mask) {
            Slot& slot = table[at];
            if (slot.member == kEmpty) {
                slot = {hash, i};
                ++distinct;
                break;
            }
            if (slot.hash == hash && members[slot.member].key == members[i].key) {
                members[slot.member].value = std::move(members[i].value);
                members[i].repeated = true;
                break;
            }
        }
    }
    return distinct;
}

// The object of the members in text order. Its storage is sized once and takes each
// member by move: an ordered_map that grows copies every value it holds (its pairs
// have a const key), and its own insert first searches every key it has.
Json objectOf(std::span<PendingMember> members) {
    Json::object_t object;
    object.reserve(foldRepeatedKeys(members));
    for (PendingMember& member : members) {
        if (!member.repeated) {
            object.emplace_back(std::move(member.key), std::move(member.value));
        }
    }
    return Json(std::move(object));
}

// The array of the elements in text order, moved in.
Json arrayOf(std::span<Json> elements) {
    return Json(Json::array_t(std::make_move_iterator(elements.begin()),
                              std::make_move_iterator(elements.end())));
}

// Builds the tree from nlohmann's parse events (its lexer reads numbers, strings and
// escapes) so that each value is built once and moved into its container, whatever
// the shape. The members and elements of every open container wait on two shared
// stacks until their container closes. Refuses anything nested deeper than
// `maxDepth`, counting depth as nlohmann's parser callbacks do.
class TreeBuilder {
public:
    explicit TreeBuilder(int maxDepth)
        : maxDepth_(maxDepth) {}

    Json take() { return std::move(root_); }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
    bool string(Json::string_t& value) { return scalar(std::move(value)); }
    // Only the binary formats have these.
    bool binary(Json::binary_t&) { return false; }

    bool start_object(size_t) { return open(Frame{true, members_.size()}); }
    // The value that follows is at the key's depth and is checked there.
    bool key(Json::string_t& key) {
        members_.push_back({std::move(key), Json(), false});
        return true;
    }
    bool end_object() { return close(objectOf(openPart(members_)), members_); }

    bool start_array(size_t) { return open(Frame{false, elements_.size()}); }
    bool end_array() { return close(arrayOf(openPart(elements_)), elements_); }

    bool parse_error(size_t, const std::string&, const Json::exception&) { return false; }

private:
    struct Frame {
        bool isObject;
        // Where the container's members or elements begin on their stack.
        size_t start;
    };

    // Depth as nlohmann's parser callback counts it, by which this parse has always
    // refused: the containers open around the event, so that a member of the
    // outermost object is at depth 1 and a container's own opening counts only those
    // around it.
    bool withinDepth() const { return std::cmp_less_equal(frames_.size(), maxDepth_); }

    bool open(Frame frame) {
        if (!withinDepth()) {
            return false;
        }
        frames_.push_back(frame);
        return true;
    }

    // What the innermost open container holds so far on its stack.
    template <typename Pending> std::span<Pending> openPart(std::vector<Pending>& pending) {
        return std::span(pending).subspan(frames_.back().start);
    }

    // Closes the innermost container, made from its part of `pending`.
    template <typename Pending> bool close(Json container, std::vector<Pending>& pending) {
        pending.resize(frames_.back().start);
        frames_.pop_back();
        place(std::move(container));
        return true;
    }

    template <typename Value> bool scalar(Value&& value) {
        if (!withinDepth()) {
            return false;
        }
        place(Json(std::forward<Value>(value)));
        return true;
    }

    // A finished value goes to the member whose key came last, to the open array, or
    // becomes the document.
    void place(Json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
        } else if (frames_.back().isObject) {
            members_.back().value = std::move(value);
        } else {
            elements_.push_back(std::move(value));
        }
    }

    int maxDepth_;
    Json root_;
    std::vector<Frame> frames_;
    std::vector<PendingMember> members_;
    std::vector<Json> elements_;
};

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
    TreeBuilder builder(maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return Json(Json::value_t::discarded);
    }
    return builder.take();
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
