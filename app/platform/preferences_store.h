#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora {

// The key-value store of user settings: texts, truth values, whole numbers and
// lists of texts. Reads answer nullopt for a missing key or one that holds a
// value of another kind.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
    virtual void remove(const QString& key) = 0;

    // The store the app's services use; the platform's own store unless one was
    // installed (tests install an in-memory one).
    static PreferencesStore& instance();
    // An empty pointer puts the platform store back (created again on next use).
    static void setInstance(std::shared_ptr<PreferencesStore> store);
};

// QSettings, organisation "Velmora", application "Velmora VPN": the platform's
// own store (a property list on macOS).
std::shared_ptr<PreferencesStore> makeSettingsPreferencesStore();
// Kept in memory only.
std::shared_ptr<PreferencesStore> makeMemoryPreferencesStore();

} // namespace velmora
