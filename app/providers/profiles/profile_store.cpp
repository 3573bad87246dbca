#include "providers/profiles/profile_store.h"

#include "platform/preferences_store.h"
#include "services/app_api_client.h"

#include <QCoroSignal>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace velmora {

Q_LOGGING_CATEGORY(lcProxies, "velmora.proxies", QtWarningMsg)

namespace {

QString passwordKey(const QString& id) {
    return ProfileStore::kPasswordKeyPrefix + id;
}

// The stored profiles as the preferences hold them, passwords included where an
// older record still carries one. An element that is no readable profile is left
// out, so that one damaged entry does not cost the user every other profile.
QList<ProxyProfile> decodeStoredProfiles() {
    const QStringList texts = PreferencesStore::instance()
                                  .getStringList(ProfileStore::kSavedProxiesKey)
                                  .value_or(QStringList());
    QList<ProxyProfile> profiles;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Json object = parseJson(toUtf8(texts.at(i)));
        try {
            if (!object.is_object()) {
                throw JsonTypeError("saved_proxies");
            }
            profiles.append(ProxyProfile::fromJson(object));
        } catch (const JsonTypeError&) {
            // The text itself may hold a password: only its place is logged.
            qCWarning(lcProxies) << "Skipped the unreadable stored proxy profile at" << i;
        }
    }
    return profiles;
}

} // namespace

ProfileStore::ProfileStore(std::shared_ptr<CredentialStore> credentials, QObject* parent)
    : QObject(parent)
    , credentials_(std::move(credentials)) {}

ProfileStore::~ProfileStore() {
    if (!isLoaded_) {
        Q_EMIT loadGate_->opened();
    }
}

QCoro::Task<> ProfileStore::waitUntilLoaded() const {
    if (isLoaded_) {
        co_return;
    }
    const std::shared_ptr<LoadGate> gate = loadGate_;
    co_await qCoro(gate.get(), &LoadGate::opened);
}

std::optional<ProxyProfile> ProfileStore::findProfile(const QString& id) const {
    for (const QList<ProxyProfile>* list : {&profiles_, &leases_}) {
        for (const ProxyProfile& profile : *list) {
            if (profile.id == id) {
                return profile;
            }
        }
    }
    return std::nullopt;
}

// ---- Loading and storing ------------------------------------------------------

QCoro::Task<> ProfileStore::finishLoad(QList<ProxyProfile> stored) {
    QPointer<ProfileStore> self = this;
    profiles_ = std::move(stored);
    if (!passwordsInRecords_.isEmpty()) {
        // A password kept in the clear by an older version goes into the credential
        // store now rather than whenever the list is next changed.
        co_await persistProxies();
        if (!self) {
            co_return;
        }
    }
    isLoaded_ = true;
    Q_EMIT loadGate_->opened();
    Q_EMIT changed();
}

QCoro::Task<QList<ProxyProfile>> ProfileStore::readStoredProfiles() {
    QPointer<ProfileStore> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    QList<ProxyProfile> profiles = decodeStoredProfiles();
    for (ProxyProfile& profile : profiles) {
        std::optional<QString> entry;
        try {
            entry = co_await credentials->read(passwordKey(profile.id));
        } catch (const CredentialStoreError& error) {
            qCWarning(lcProxies) << "A proxy password could not be read:" << error.what();
        }
        if (!self) {
            co_return profiles;
        }
        if (profile.password) {
            passwordsInRecords_.insert(profile.id);
        }
        if (entry) {
            profile.password = entry;
        }
    }
    co_return profiles;
}

QCoro::Task<> ProfileStore::persistProxies() {
    QPointer<ProfileStore> self = this;
    co_await movePasswordsOutOfRecords();
    if (!self) {
        co_return;
    }
    QStringList texts;
    for (const ProxyProfile& profile : std::as_const(profiles_)) {
        // A password the credential store refused stays where it already was rather
        // than being lost.
        const bool keepInRecord = passwordsInRecords_.contains(profile.id);
        const ProxyProfile record = keepInRecord ? profile : profile.withPassword(std::nullopt);
        texts.append(fromUtf8(record.toJson().dump()));
    }
    PreferencesStore::instance().setStringList(kSavedProxiesKey, texts);
}

QCoro::Task<> ProfileStore::movePasswordsOutOfRecords() {
    QPointer<ProfileStore> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    const QList<ProxyProfile> profiles = profiles_;
    for (const ProxyProfile& profile : profiles) {
        if (!passwordsInRecords_.contains(profile.id) || !profile.password) {
            continue;
        }
        try {
            co_await credentials->write(passwordKey(profile.id), *profile.password);
        } catch (const CredentialStoreError& error) {
            qCWarning(lcProxies) << "A stored proxy password stays in its record for now:"
                                 << error.what();
            continue;
        }
        if (!self) {
            co_return;
        }
        passwordsInRecords_.remove(profile.id);
    }
}

QCoro::Task<> ProfileStore::storePassword(ProxyProfile profile) {
    QPointer<ProfileStore> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    const QString key = passwordKey(profile.id);
    std::optional<QString> failure;
    try {
        if (profile.password) {
            co_await credentials->write(key, *profile.password);
        } else {
            co_await credentials->remove(key);
        }
    } catch (const CredentialStoreError& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // The record is written without the password either way; the profile keeps it for
    // this run only, and the user learns why it will be gone after a restart.
    passwordsInRecords_.remove(profile.id);
    if (failure) {
        Q_EMIT errorReported(failure);
    }
}

QCoro::Task<> ProfileStore::forgetPassword(QString id) {
    QPointer<ProfileStore> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    std::optional<QString> failure;
    try {
        co_await credentials->remove(passwordKey(id));
    } catch (const CredentialStoreError& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self && failure) {
        Q_EMIT errorReported(failure);
    }
}

// ---- Profiles and leases --------------------------------------------------------

QCoro::Task<> ProfileStore::saveProxy(ProxyProfile profile) {
    QPointer<ProfileStore> self = this;
    co_await waitUntilLoaded();
    if (!self) {
        co_return;
    }
    const auto existing = std::find_if(profiles_.begin(), profiles_.end(),
                                       [&](const ProxyProfile& p) { return p.id == profile.id; });
    if (existing != profiles_.end()) {
        *existing = profile;
    } else {
        profiles_.prepend(profile);
    }
    co_await storePassword(profile);
    if (!self) {
        co_return;
    }
    co_await persistProxies();
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<> ProfileStore::removeProxy(QString id) {
    QPointer<ProfileStore> self = this;
    profiles_.removeIf([&](const ProxyProfile& profile) { return profile.id == id; });
    passwordsInRecords_.remove(id);
    co_await persistProxies();
    if (!self) {
        co_return;
    }
    co_await forgetPassword(id);
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<> ProfileStore::fetchActiveProxies(AppApiClient* client) {
    QPointer<ProfileStore> self = this;
    const quint64 fetch = ++leaseFetch_;
    isLoadingLeases_ = true;
    Q_EMIT changed();
    QList<ProxyProfile> fetched;
    try {
        if (client) {
            fetched = co_await client->activeProxies();
        }
    } catch (const std::exception&) {
        // No leases to show; the dashboard offers to buy one.
    }
    if (!self || fetch != leaseFetch_) {
        co_return;
    }
    leases_ = std::move(fetched);
    isLoadingLeases_ = false;
    Q_EMIT changed();
}

} // namespace velmora
