/*
 * Checks the in-memory credential store through its asynchronous read, write and remove tasks,
 * which the shared completed and failureOf helpers run to their end. The tests fix three rules. A
 * key holds the value last written to it until it is removed. A task changes the store only when
 * it runs, not when it is created. A store set to failing refuses every operation with a
 * CredentialStoreError and keeps what it already held.
 */
#include "platform/credential_store.h"
#include "platform_test_helpers.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using testing::completed;
using testing::failureOf;

const QString kKey = QStringLiteral("velmora_app_token");

TEST(MemoryCredentialStore, KeepsWhatIsWrittenUntilRemoved) {
    MemoryCredentialStore store;
    // A key that was never written reads as nullopt, not as an empty string.
    EXPECT_EQ(completed(store.read(kKey)), std::nullopt);

    completed(store.write(kKey, QStringLiteral("first")));
    EXPECT_EQ(completed(store.read(kKey)), QStringLiteral("first"));
    completed(store.write(kKey, QStringLiteral("second")));
    EXPECT_EQ(completed(store.read(kKey)), QStringLiteral("second"));
    EXPECT_EQ(completed(store.read(QStringLiteral("other"))), std::nullopt);

    completed(store.remove(kKey));
    EXPECT_EQ(completed(store.read(kKey)), std::nullopt);
    completed(store.remove(kKey)); // removing nothing is no failure
}

TEST(MemoryCredentialStore, ChangesOnlyOnALaterTurn) {
    MemoryCredentialStore store;
    auto writing = store.write(kKey, QStringLiteral("secret"));
    // Creating the write task must not touch the store yet; peek answers at once without a task,
    // so it shows the state before the task runs.
    EXPECT_EQ(store.peek(kKey), std::nullopt);
    completed(std::move(writing));
    EXPECT_EQ(store.peek(kKey), QStringLiteral("secret"));

    auto removing = store.remove(kKey);
    EXPECT_EQ(store.peek(kKey), QStringLiteral("secret"));
    completed(std::move(removing));
    EXPECT_EQ(store.peek(kKey), std::nullopt);
}

TEST(MemoryCredentialStore, FailingStoreRefusesEveryOperationAndKeepsItsValues) {
    MemoryCredentialStore store;
    completed(store.write(kKey, QStringLiteral("kept")));
    store.setFailing(true);

    // Each refusal must carry a non-empty message that does not contain the stored value, so the
    // error text is checked not to echo the secret.
    const auto expectRefused = [](const char* operation, auto task) {
        const auto error = failureOf<CredentialStoreError>(std::move(task));
        ASSERT_TRUE(error.has_value()) << operation;
        EXPECT_STRNE(error->what(), "") << operation;
        EXPECT_EQ(std::string(error->what()).find("kept"), std::string::npos) << operation;
    };
    expectRefused("read", store.read(kKey));
    expectRefused("write", store.write(kKey, QStringLiteral("replaced")));
    expectRefused("remove", store.remove(kKey));
    // The refused write left the earlier value in place.
    EXPECT_EQ(store.peek(kKey), QStringLiteral("kept"));

    store.setFailing(false);
    EXPECT_EQ(completed(store.read(kKey)), QStringLiteral("kept"));
}

} // namespace
} // namespace velmora
