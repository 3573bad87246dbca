#include "platform/preferences_store.h"

#include "core/json_support.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSettings>
#include <QVariant>
#include <limits>
#include <utility>
#include <variant>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "velmora.preferences")

// QSettings' INI backend (Linux) stores everything as text: true comes back as
// "true", 51200 as "51200", an empty list comes back as nothing and a list of
// one element as a plain text. So every value is stored as one JSON text whose
// kind tells what was written: "\"text\"", "true", "51200", "[\"a\"]". That
// round-trips exactly on every backend (a plist on macOS keeps it as a string)
// and lets a read of the wrong kind answer nullopt instead of a converted value.
class SettingsPreferencesStore final : public PreferencesStore {
public:
    SettingsPreferencesStore()
        : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmora"),
                    QStringLiteral("Velmora VPN")) {
        // Only our own keys: no system-wide or global-domain values.
        settings_.setFallbacksEnabled(false);
    }

    std::optional<QString> getString(const QString& key) const override {
        const Json value = stored(key);
        if (!value.is_string()) {
            return std::nullopt;
        }
        return fromUtf8(value.get<std::string>());
    }

    std::optional<bool> getBool(const QString& key) const override {
        const Json value = stored(key);
        if (!value.is_boolean()) {
            return std::nullopt;
        }
        return value.get<bool>();
    }

    std::optional<qint64> getInt(const QString& key) const override {
        const Json value = stored(key);
        // The parser reads non-negative numbers as unsigned; one beyond the signed
        // range was not written by us.
        constexpr auto largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<quint64>() > largest)) {
            return std::nullopt;
        }
        return value.get<qint64>();
    }

    std::optional<QStringList> getStringList(const QString& key) const override {
        const Json value = stored(key);
        if (!value.is_array()) {
            return std::nullopt;
        }
        QStringList list;
        for (const auto& element : value) {
            if (!element.is_string()) {
                return std::nullopt;
            }
            list.append(fromUtf8(element.get<std::string>()));
        }
        return list;
    }

    bool contains(const QString& key) const override { return settings_.contains(key); }

    void setString(const QString& key, const QString& value) override { store(key, toUtf8(value)); }
    void setBool(const QString& key, bool value) override { store(key, value); }
    void setInt(const QString& key, qint64 value) override { store(key, value); }

    void setStringList(const QString& key, const QStringList& value) override {
        Json list = Json::array();
        for (const QString& element : value) {
            list.push_back(toUtf8(element));
        }
        store(key, list);
    }

    void remove(const QString& key) override {
        settings_.remove(key);
        writeThrough(key);
    }

private:
    // A value that is not ours (absent, or not JSON text) reads as discarded and
    // so matches no kind.
    Json stored(const QString& key) const {
        const QVariant value = settings_.value(key);
        if (value.typeId() != QMetaType::QString) {
            return Json(Json::value_t::discarded);
        }
        return parseJson(toUtf8(value.toString()));
    }

    void store(const QString& key, const Json& value) {
        settings_.setValue(key, fromUtf8(value.dump()));
        writeThrough(key);
    }

    // Written through at once, so that another process or the next start sees it.
    void writeThrough(const QString& key) {
        settings_.sync();
        if (settings_.status() != QSettings::NoError) {
            qCWarning(lcPreferences) << "Could not save the setting" << key;
        }
    }

    mutable QSettings settings_;
};

using MemoryValue = std::variant<QString, bool, qint64, QStringList>;

class MemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override {
        return get<QString>(key);
    }
    std::optional<bool> getBool(const QString& key) const override { return get<bool>(key); }
    std::optional<qint64> getInt(const QString& key) const override { return get<qint64>(key); }
    std::optional<QStringList> getStringList(const QString& key) const override {
        return get<QStringList>(key);
    }
    bool contains(const QString& key) const override { return values_.contains(key); }

    void setString(const QString& key, const QString& value) override { values_[key] = value; }
    void setBool(const QString& key, bool value) override { values_[key] = value; }
    void setInt(const QString& key, qint64 value) override { values_[key] = value; }
    void setStringList(const QString& key, const QStringList& value) override {
        values_[key] = value;
    }
    void remove(const QString& key) override { values_.remove(key); }

private:
    template <typename T> std::optional<T> get(const QString& key) const {
        const auto found = values_.constFind(key);
        if (found == values_.constEnd() || !std::holds_alternative<T>(*found)) {
            return std::nullopt;
        }
        return std::get<T>(*found);
    }

    QHash<QString, MemoryValue> values_;
};

std::shared_ptr<PreferencesStore>& installedStore() {
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

} // namespace

PreferencesStore& PreferencesStore::instance() {
    auto& store = installedStore();
    if (!store) {
        store = makeSettingsPreferencesStore();
    }
    return *store;
}

void PreferencesStore::setInstance(std::shared_ptr<PreferencesStore> store) {
    installedStore() = std::move(store);
}

std::shared_ptr<PreferencesStore> makeSettingsPreferencesStore() {
    return std::make_shared<SettingsPreferencesStore>();
}

std::shared_ptr<PreferencesStore> makeMemoryPreferencesStore() {
    return std::make_shared<MemoryPreferencesStore>();
}

} // namespace velmora
