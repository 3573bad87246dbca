#include "platform/credential_store.h"

#include "platform/event_loop_turn.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QMetaObject>
#include <qt6keychain/keychain.h>
#include <utility>

namespace velmora {

namespace {

// Off unless asked for with QT_LOGGING_RULES: the keychain's own error text is
// for a developer, never for the user.
Q_LOGGING_CATEGORY(lcKeychain, "velmora.keychain", QtWarningMsg)

const QString kService = QStringLiteral("Velmora VPN");

// What the user can do about each failure; the keychain's own texts are neither
// translated nor actionable.
const char* const kUnavailable =
    "The system keychain is not available. Unlock it or sign in again.";
const char* const kDenied =
    "Velmora VPN was not allowed to use the system keychain. Allow access and try again.";
const char* const kLocked = "The system keychain is locked. Unlock it and try again.";
const char* const kNotDeleted =
    "The saved entry could not be removed from the system keychain. Unlock it and try again.";

const char* sentenceFor(QKeychain::Error error) {
    switch (error) {
    case QKeychain::AccessDeniedByUser:
        return kDenied;
    case QKeychain::AccessDenied:
        return kLocked;
    case QKeychain::CouldNotDeleteEntry:
        return kNotDeleted;
    default:
        return kUnavailable;
    }
}

template <typename JobType> std::unique_ptr<JobType> makeJob(const QString& key) {
    auto job = std::make_unique<JobType>(kService);
    // The job belongs to the coroutine that waits for it.
    job->setAutoDelete(false);
    // Without a keychain, QtKeychain would otherwise keep the secret in a
    // plain settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job on a later turn, so that the wait below is already listening
// when `finished` comes, however quickly the backend answers.
QCoro::Task<> finish(QKeychain::Job* job) {
    QMetaObject::invokeMethod(
        job, [job] { job->start(); }, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

CredentialStoreError failure(const QKeychain::Job& job) {
    qCInfo(lcKeychain) << "Keychain job for" << job.key() << "failed:" << job.error()
                       << job.errorString();
    return CredentialStoreError(sentenceFor(job.error()));
}

class KeychainCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto job = makeJob<QKeychain::ReadPasswordJob>(key);
        co_await finish(job.get());
        if (job->error() == QKeychain::EntryNotFound) {
            co_return std::nullopt;
        }
        if (job->error() != QKeychain::NoError) {
            throw failure(*job);
        }
        co_return job->textData();
    }

    QCoro::Task<> write(QString key, QString value) override {
        const auto job = makeJob<QKeychain::WritePasswordJob>(key);
        job->setTextData(value);
        co_await finish(job.get());
        if (job->error() != QKeychain::NoError) {
            throw failure(*job);
        }
    }

    QCoro::Task<> remove(QString key) override {
        const auto job = makeJob<QKeychain::DeletePasswordJob>(key);
        co_await finish(job.get());
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            throw failure(*job);
        }
    }
};

void throwIfFailing(bool failing) {
    if (failing) {
        throw CredentialStoreError(kLocked);
    }
}

} // namespace

std::shared_ptr<CredentialStore> makeKeychainCredentialStore() {
    return std::make_shared<KeychainCredentialStore>();
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
    co_await laterEventLoopTurn();
    throwIfFailing(failing_);
    co_return peek(key);
}

// The explicit co_return in the two void operations below is deliberate: built by
// GCC 12 at -O2 without it, a failing store went on to write (the memory store's
// tests caught it; with it, or at -O0, or under the sanitizers, it refuses).
QCoro::Task<> MemoryCredentialStore::write(QString key, QString value) {
    co_await laterEventLoopTurn();
    throwIfFailing(failing_);
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key) {
    co_await laterEventLoopTurn();
    throwIfFailing(failing_);
    values_.remove(key);
    co_return;
}

std::optional<QString> MemoryCredentialStore::peek(const QString& key) const {
    const auto found = values_.constFind(key);
    if (found == values_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace velmora
