// Proxy passwords with the real preferences file (QSettings under the sandbox's HOME)
// and a real Secret Service (gnome-keyring). Run through keychain_sandbox.sh.
#include "platform_test_helpers.h"
#include "proxy_provider_fixture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::completed;
using testing::filesHolding;
using testing::manualProfile;
using testing::ProfileHost;
using testing::sandbox;
using testing::withLogin;

const QString kLegacySecret = QStringLiteral("legacy-canary-5e81d0");
const QString kNewSecret = QStringLiteral("fresh-canary-a4c27b");

class ProxyPasswordsOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sandbox().isEmpty()) << "run through keychain_sandbox.sh";
        PreferencesStore::setInstance(makeSettingsPreferencesStore());
    }
    void TearDown() override { PreferencesStore::setInstance(makeMemoryPreferencesStore()); }

    // The holder as a start of the app makes it: a new settings store and keychain.
    std::unique_ptr<AppProxyProvider> startApp() {
        PreferencesStore::setInstance(makeSettingsPreferencesStore());
        auto provider = std::make_unique<AppProxyProvider>(makeKeychainCredentialStore(),
                                                           testing::shortTiming());
        completed(provider->waitUntilLoaded());
        return provider;
    }
    std::optional<QString> keychainEntry(const QString& id) {
        return completed(
            makeKeychainCredentialStore()->read(AppProxyProvider::kPasswordKeyPrefix + id));
    }

    ProfileHost host;
};

TEST_F(ProxyPasswordsOnDisk, LeaveThePreferencesFileForTheKeychain) {
    // What an older version left: the password in the clear in the stored record.
    const ProxyProfile legacy = withLogin(manualProfile("legacy", 3128), "lee", kLegacySecret);
    PreferencesStore::instance().setStringList(AppProxyProvider::kSavedProxiesKey,
                                               {QString::fromStdString(legacy.toJson().dump())});
    ASSERT_FALSE(filesHolding(kLegacySecret).isEmpty()) << "the old record is on disk";

    auto provider = startApp();
    ASSERT_EQ(provider->profiles().size(), 1);
    EXPECT_EQ(provider->profiles().at(0).password, kLegacySecret);
    EXPECT_EQ(keychainEntry("legacy"), kLegacySecret);
    EXPECT_EQ(filesHolding(kLegacySecret), QStringList{});

    completed(
        provider->saveProxy(withLogin(manualProfile("new", 1080, "socks5"), "nia", kNewSecret)));
    EXPECT_EQ(keychainEntry("new"), kNewSecret);
    EXPECT_EQ(filesHolding(kNewSecret), QStringList{});

    provider = startApp();
    ASSERT_EQ(provider->profiles().size(), 2);
    EXPECT_EQ(provider->profiles().at(0).password, kNewSecret);
    EXPECT_EQ(provider->profiles().at(1).password, kLegacySecret);

    completed(provider->deleteProxy("legacy"));
    EXPECT_EQ(keychainEntry("legacy"), std::nullopt);
    EXPECT_EQ(keychainEntry("new"), kNewSecret);
}

} // namespace
} // namespace velmora
