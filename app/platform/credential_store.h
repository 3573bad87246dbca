#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmora {

// The secure store could not do what was asked (no keychain, locked, refused).
// The text never contains the secret.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secrets by key in the platform keychain. Every operation answers on a later
// turn of the event loop and throws CredentialStoreError on failure; a secret is
// never written anywhere in the clear.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // nullopt when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that holds nothing is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The platform keychain through QtKeychain (service "Velmora VPN"), with the
// plain-text fallback switched off.
std::shared_ptr<CredentialStore> makeKeychainCredentialStore();

// Kept in memory; `failing` makes every operation throw, as a locked keychain does.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setFailing(bool failing) { failing_ = failing; }
    // What is stored, for tests.
    std::optional<QString> peek(const QString& key) const;

private:
    QHash<QString, QString> values_;
    bool failing_ = false;
};

} // namespace velmora
