/*
 * Runs the same preference checks against the in-memory store and the QSettings-backed store
 * through a parameterized suite. Every QSettings path points into a temporary directory for the
 * life of each test. Each value is written through the setter of its kind and read back through
 * all four getters, and only the getter of that kind may answer. Text that looks like a bool,
 * number or list, or holds INI syntax, must keep its kind and value. Further tests copy the
 * settings file to a fresh location to imitate a restart, and check which store instance()
 * returns.
 */
#include "platform/preferences_store.h"
#include "platform_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

namespace velmora {
namespace {

using Value = std::variant<QString, bool, qint64, QStringList>;

void write(PreferencesStore& store, const QString& key, const Value& value) {
    // Dispatches on the type the variant holds, so each value goes through its own kind's setter;
    // the final else takes QStringList.
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, QString>) {
                store.setString(key, held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                store.setBool(key, held);
            } else if constexpr (std::is_same_v<Held, qint64>) {
                store.setInt(key, held);
            } else {
                store.setStringList(key, held);
            }
        },
        value);
}

// What every getter answers for the key; a value reads back through its own
// kind's getter only.
std::vector<Value> readEveryKind(const PreferencesStore& store, const QString& key) {
    std::vector<Value> found;
    const auto collect = [&](const auto& answer) {
        // Only getters that answer add to the list, so a result of exactly one element proves that
        // no other getter also claimed the value.
        if (answer) {
            found.emplace_back(*answer);
        }
    };
    collect(store.getString(key));
    collect(store.getBool(key));
    collect(store.getInt(key));
    collect(store.getStringList(key));
    return found;
}

struct Case {
    const char* key;
    Value value;
};

// Values that a text-only backend (QSettings' INI format) would turn into
// another kind or another value unless the store guards against it.
const std::vector<Case>& roundTripCases() {
    // Static, so every test and both stores share one set of cases. The keys are distinct, so the
    // cases can be written in one pass and read back afterwards.
    static const std::vector<Case> cases = {
        {"text", QStringLiteral("socks5")},
        {"empty_text", QString()},
        {"text_like_bool", QStringLiteral("true")},
        {"text_like_int", QStringLiteral("51200")},
        {"text_like_list", QStringLiteral(R"(["a"])")},
        {"text_with_commas", QStringLiteral("a, b,c")},
        {"text_with_ini_syntax", QStringLiteral("@Variant(x) ; # [group] key=value \"q\" \\")},
        {"text_with_lines", QStringLiteral("first\nsecond\r\n\tthird ")},
        {"text_non_ascii", QStringLiteral("Zürich — 東京 🙂")},
        {"bool_true", true},
        {"bool_false", false},
        {"int_zero", qint64{0}},
        {"int_port", qint64{51200}},
        {"int_negative", qint64{-1}},
        {"int_largest", std::numeric_limits<qint64>::max()},
        {"int_smallest", std::numeric_limits<qint64>::min()},
        {"list_empty", QStringList{}},
        {"list_one", QStringList{QStringLiteral("a")}},
        {"list_one_empty_text", QStringList{QString()}},
        {"list_two", QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {"list_with_commas", QStringList{QStringLiteral("a,b"), QStringLiteral(" c ")}},
        {"list_non_ascii", QStringList{QStringLiteral("Zürich"), QStringLiteral("東京")}},
    };
    return cases;
}

// Every QSettings made while it lives writes into its own temporary directory,
// never into the developer's real settings.
class TemporarySettingsLocation {
public:
    TemporarySettingsLocation() {
        // Both formats get the user-scope path, so whichever format the settings store uses lands
        // in the temporary directory. The QTemporaryDir member is built before this body runs, so
        // its path is already valid.
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, directory_.path());
        }
    }
    bool isValid() const { return directory_.isValid(); }
    // The file the settings store writes under this directory; the restart test copies it from one
    // location to another.
    QString settingsFile() const {
        return directory_.filePath(QStringLiteral("Velmora/Velmora VPN.conf"));
    }

private:
    QTemporaryDir directory_;
};

struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<PreferencesStore>()> make;
};

// Lets gtest print the parameter by its name in failure messages.
void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}

class PreferencesStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(location_.isValid());
        // A fresh store for each test from the parameter's factory, made after location_ has
        // redirected QSettings.
        store_ = GetParam().make();
    }

    PreferencesStore& store() { return *store_; }

    TemporarySettingsLocation location_;
    std::shared_ptr<PreferencesStore> store_;
};

TEST_P(PreferencesStoreTest, EveryValueReadsBackAsItsOwnKindOnly) {
    for (const auto& [key, value] : roundTripCases()) {
        write(store(), key, value);
        // The result must equal the one value exactly, so both a lost value and a second kind that
        // answers fail the check.
        EXPECT_EQ(readEveryKind(store(), key), std::vector<Value>{value}) << key;
    }
}

TEST_P(PreferencesStoreTest, KeyHoldsTheLastValueWrittenUntilRemoved) {
    const QString key = QStringLiteral("velmora_protocol");
    EXPECT_FALSE(store().contains(key));
    EXPECT_TRUE(readEveryKind(store(), key).empty());

    store().setBool(key, true);
    // Writing a list over a bool must leave only the list: the key holds the last value written,
    // whatever kind it held before.
    store().setStringList(key, {QStringLiteral("http")});
    EXPECT_TRUE(store().contains(key));
    EXPECT_EQ(readEveryKind(store(), key), std::vector<Value>{QStringList{QStringLiteral("http")}});

    store().remove(key);
    EXPECT_FALSE(store().contains(key));
    EXPECT_TRUE(readEveryKind(store(), key).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferencesStoreTest,
                         ::testing::Values(StoreKind{"memory", makeMemoryPreferencesStore},
                                           StoreKind{"settings", makeSettingsPreferencesStore}),
                         [](const auto& info) { return std::string(info.param.name); });

class SettingsPreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(location_.isValid()); }
    // Resetting to nullptr restores instance()'s fallback to the settings store for the next test.
    void TearDown() override { PreferencesStore::setInstance(nullptr); }

    TemporarySettingsLocation location_;
};

// QSettings shares one cache per file within a process, which hides what its INI
// text does to values; only a store that reads the file afresh, as after a
// restart, shows it.
TEST_F(SettingsPreferencesStoreTest, WhatIsWrittenIsOnDiskAtOnceAndSurvivesARestart) {
    const auto first = makeSettingsPreferencesStore();
    for (const auto& [key, value] : roundTripCases()) {
        write(*first, key, value);
    }
    // second is made within the same process, so it reads through QSettings' shared cache.
    // afterRestart reads a copy of the file in a new location that this cache has never seen.
    const auto second = makeSettingsPreferencesStore();

    // Constructing this location points QSettings at a fresh empty directory, so stores made
    // afterwards read from there.
    TemporarySettingsLocation restarted;
    ASSERT_TRUE(restarted.isValid());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(restarted.settingsFile()).path()));
    // The copy fails if the first store has not yet put its file on disk, which would mean its
    // writes are not written out at once.
    ASSERT_TRUE(QFile::copy(location_.settingsFile(), restarted.settingsFile()))
        << "nothing on disk yet";
    const auto afterRestart = makeSettingsPreferencesStore();

    for (const auto& [key, value] : roundTripCases()) {
        EXPECT_EQ(readEveryKind(*second, key), std::vector<Value>{value}) << key;
        EXPECT_EQ(readEveryKind(*afterRestart, key), std::vector<Value>{value}) << key;
    }
}

TEST_F(SettingsPreferencesStoreTest, InstanceIsTheInstalledStoreElseTheSettingsStore) {
    const auto memory = makeMemoryPreferencesStore();
    PreferencesStore::setInstance(memory);
    // An installed store is what instance() returns, compared by address.
    EXPECT_EQ(&PreferencesStore::instance(), memory.get());

    PreferencesStore::setInstance(nullptr);
    // With the store cleared, instance() writes to the settings store: the memory store never sees
    // the key, and a new settings store reads it back.
    PreferencesStore::instance().setString(QStringLiteral("onboarding_complete"),
                                           QStringLiteral("yes"));
    EXPECT_FALSE(memory->contains(QStringLiteral("onboarding_complete")));
    EXPECT_EQ(makeSettingsPreferencesStore()->getString(QStringLiteral("onboarding_complete")),
              QStringLiteral("yes"));
}

} // namespace
} // namespace velmora
