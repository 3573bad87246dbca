// The keychain store against a real Secret Service. Run through
// keychain_sandbox.sh, which gives the process a temporary HOME and a private
// session bus, with or without gnome-keyring on it.
#include "platform/credential_store.h"
#include "platform_test_helpers.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::completed;
using testing::failureOf;
using testing::filesHolding;
using testing::sandbox;

// The exact text every operation must fail with when no Secret Service answers on the session bus;
// the KeychainWithoutSecretService test compares against it word for word.
const QString kUnavailable =
    QStringLiteral("The system keychain is not available. Unlock it or sign in again.");

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both checks stop the test before any store is made: the sandbox variable must be set,
        // and HOME must lie inside it, so nothing is written to the real keyring.
        ASSERT_FALSE(sandbox().isEmpty())
            << "run through keychain_sandbox.sh; it keeps the real keyring out of reach";
        ASSERT_TRUE(QDir::homePath().startsWith(sandbox())) << QDir::homePath().toStdString();
        // Two stores, as two starts of the app would have.
        store_ = makeKeychainCredentialStore();
        // Reads go through other_ while writes go through store_, so each check shows what reached
        // the keychain rather than what one store object holds.
        other_ = makeKeychainCredentialStore();
    }

    // Wrappers that run each task to its end; a task that throws fails the test through completed,
    // and read then yields nullopt.
    std::optional<QString> read(CredentialStore& store, const QString& key) {
        return completed(store.read(key));
    }
    void write(CredentialStore& store, const QString& key, const QString& value) {
        completed(store.write(key, value));
    }
    void remove(CredentialStore& store, const QString& key) { completed(store.remove(key)); }

    std::shared_ptr<CredentialStore> store_;
    std::shared_ptr<CredentialStore> other_;
};

using KeychainCredentialStore = KeychainTest;
using KeychainWithoutSecretService = KeychainTest;

// What another program on the same session finds in the Secret Service under
// the attributes the store uses.
std::optional<QString> lookUpWithSecretTool(const QString& key) {
    // The lookup asks for the attribute pairs user=key and server="Velmora VPN", the ones another
    // program would use to find the entry.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"),
                QStringLiteral("Velmora VPN")});
    // A run that does not finish within waitForFinished's default 30 seconds, crashes or exits
    // non-zero counts as no value.
    if (!tool.waitForFinished() || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(KeychainCredentialStore, WriteReadOverwriteAndRemove) {
    const QString key = QStringLiteral("velmora_app_token");
    EXPECT_EQ(read(*store_, key), std::nullopt);

    write(*store_, key, QStringLiteral("token-one"));
    EXPECT_EQ(read(*other_, key), QStringLiteral("token-one"));
    // Another program on the session finds the value under the same attributes, so the entry is a
    // plain Secret Service item.
    EXPECT_EQ(lookUpWithSecretTool(key), QStringLiteral("token-one"));

    write(*store_, key, QStringLiteral("token-two"));
    EXPECT_EQ(read(*other_, key), QStringLiteral("token-two"));

    remove(*store_, key);
    EXPECT_EQ(read(*other_, key), std::nullopt);
    EXPECT_EQ(lookUpWithSecretTool(key), std::nullopt);
    remove(*store_, key); // removing a missing entry is no failure
}

TEST_F(KeychainCredentialStore, EveryValueComesBackExactlyUnderItsOwnKey) {
    struct Case {
        QString key;
        QString value;
    };
    // The cases cover non-ASCII text and emoji, characters that mean something in config files,
    // line endings and a 4096-character value. Every case is written before any is read, so a
    // write that clobbered another key would show.
    const std::vector<Case> cases = {
        {QStringLiteral("velmora_remembered_password"),
         QStringLiteral("pässwörd — 東京 🙂")},
        {QStringLiteral("proxy_password_ö-1"), QStringLiteral(" spaces, \"quotes\" \\ ; = # ")},
        {QStringLiteral("proxy_password_lines"), QStringLiteral("first\nsecond\r\n")},
        {QStringLiteral("proxy_password_long"), QString(4096, QChar(u'x'))},
    };
    for (const auto& item : cases) {
        write(*store_, item.key, item.value);
    }
    for (const auto& item : cases) {
        EXPECT_EQ(read(*other_, item.key), item.value) << item.key.toStdString();
    }

    // Removing one key must leave the other entries in place.
    remove(*store_, cases.front().key);
    EXPECT_EQ(read(*other_, cases.front().key), std::nullopt);
    EXPECT_EQ(read(*other_, cases.back().key), cases.back().value) << "others stay";
}

TEST_F(KeychainCredentialStore, SecretIsNeverOnDiskInTheClear) {
    const QString secret = QStringLiteral("clear-text-canary-7f3a9c");
    write(*store_, QStringLiteral("velmora_app_token"), secret);
    ASSERT_EQ(read(*other_, QStringLiteral("velmora_app_token")), secret);

    // The canary is searched for in the sandbox files as UTF-8, as UTF-16 and in base64; an empty
    // list means no file holds it in any of those forms.
    EXPECT_EQ(filesHolding(secret), QStringList{});
}

// Drops the read's value so the read fits the same Task<> slot as write and remove; an exception
// from the read still passes through the co_await.
QCoro::Task<> withoutValue(QCoro::Task<std::optional<QString>> reading) {
    co_await std::move(reading);
}

TEST_F(KeychainWithoutSecretService, EveryOperationFailsWithWhatToDoAndNothingIsWritten) {
    const QString key = QStringLiteral("velmora_app_token");
    const QString secret = QStringLiteral("clear-text-canary-51b2e8");
    struct Case {
        const char* operation;
        std::function<QCoro::Task<>()> start;
    };
    // Each lambda starts a fresh task when called, so each operation is tried on its own against
    // the absent service.
    const std::vector<Case> cases = {
        {"write",
         [&] {
             return store_->write(key, secret);
         }},
        {"read",
         [&] {
             return withoutValue(store_->read(key));
         }},
        {"remove",
         [&] {
             return store_->remove(key);
         }},
    };
    for (const auto& item : cases) {
        const auto error = failureOf<CredentialStoreError>(item.start());
        // A missing error is shown as "(no error)", so the failure message names the operation
        // that did not fail.
        EXPECT_EQ(error ? QString::fromUtf8(error->what()) : QStringLiteral("(no error)"),
                  kUnavailable)
            << item.operation;
        // The files are checked after each operation, so a copy of the secret left on disk is tied
        // to the operation that left it.
        EXPECT_EQ(filesHolding(secret), QStringList{}) << "after " << item.operation;
    }
}

} // namespace
} // namespace velmora
