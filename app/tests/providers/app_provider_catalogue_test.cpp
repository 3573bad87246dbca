/*
 * Tests how AppProvider builds its country catalogue from a cache file, a legacy preferences
 * value, a built-in JSON file and the service's locations endpoint. preloadLocations installs the
 * cache, or else the built-in list merged with the legacy value. It then writes the catalogue back
 * through a temporary file renamed into place, and drops the legacy value only once that write
 * succeeds. loadCatalogueForInitialize falls back to the built-in list and then to the service.
 * startLocationRefresh merges the service list ahead of the cached entries. Counting changed
 * signals shows how often a catalogue was installed.
 */
#include "child_process.h"
#include "data_home_override.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/location_catalogue_store.h"
#include "qt_printers.h"
#include "standin_server.h"
#include "task_runner.h"
#include "temp_directory.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using testing::DataHomeOverride;
using testing::qs;
using testing::readBytes;
using testing::run;
using testing::StandinServer;
using testing::TempDirectory;
using testing::writeBytes;
using namespace std::chrono_literals;

const QString kDemo = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo-pass-2025");

std::string bundledText() {
    // The real built-in file's text, or an empty string when it cannot be read, so later
    // comparisons fail instead of throwing.
    return readBundledLocations().value_or(QByteArray()).toStdString();
}

QStringList codes(const QList<LocationCountry>& countries, qsizetype first = 100) {
    QStringList list;
    // Gives at most the first `first` codes, in catalogue order; std::min keeps QList::first from
    // being asked for more elements than the list has.
    for (const LocationCountry& country : countries.first(std::min(first, countries.size()))) {
        list << country.code;
    }
    return list;
}

// True when the provider notified within `within`.
bool waitForChange(AppProvider& provider, std::chrono::milliseconds within) {
    QEventLoop loop;
    bool changed = false;
    // A local event loop runs until changed fires or the timer quits it, which lets queued work
    // such as a worker's result be delivered meanwhile.
    QObject::connect(&provider, &AppProvider::changed, &loop, [&] {
        changed = true;
        loop.quit();
    });
    // The loop is the timer's context, so the timer is dropped along with the loop once this
    // function returns.
    QTimer::singleShot(within, &loop, &QEventLoop::quit);
    loop.exec();
    return changed;
}

// A built-in catalogue small enough to show in full what each source added.
const char* const kBuiltIn =
    R"([{"code":"US","name":"United States","states":[{"code":"TX","name":"Texas","cities":["Austin"]}]},)"
    R"({"code":"GB","name":"United Kingdom","cities":["London"]}])";

// Each test gets its own data directory (so its own cache file), an empty
// in-memory preferences store and the small built-in catalogue.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing the memory store first means every provider in the test keeps legacy values
        // there instead of in real settings.
        PreferencesStore::setInstance(prefs);
        writeBytes(builtInFile, kBuiltIn);
    }
    void TearDown() override { PreferencesStore::setInstance(nullptr); }

    std::unique_ptr<AppProvider> makeProvider() {
        auto provider = std::make_unique<AppProvider>();
        // Each provider starts on the small built-in file; tests that need the real file or a
        // missing one set another path afterwards.
        provider->setBundledLocationsPath(qs(builtInFile));
        // Counts every changed signal over the test's whole life, from all providers it made.
        QObject::connect(provider.get(), &AppProvider::changed, [this] { ++notifications; });
        return provider;
    }

    std::filesystem::path cacheFile() const {
        // The cache path the provider is expected to use under the overridden data home.
        return dataHome.path() / "Velmora/Velmora VPN" / toUtf8(kLocationCacheFileName);
    }
    std::optional<QString> legacyValue() const { return prefs->getString(kLegacyLocationCacheKey); }

    TempDirectory dataHome;
    // Members are built in declaration order, so dataHome exists before builtInFile and the
    // override use its path.
    const std::string builtInFile = dataHome / "built-in.json";
    DataHomeOverride dataHomeOverride{qs(dataHome.path().string())};
    // A fresh empty store for each test, so no legacy value carries over between tests.
    std::shared_ptr<PreferencesStore> prefs = makeMemoryPreferencesStore();
    int notifications = 0;
};

TEST_F(CatalogueTest, FirstStartInstallsTheBuiltInCatalogueAndCachesItsTextAsDelivered) {
    auto provider = makeProvider();
    provider->setBundledLocationsPath(kBundledLocationsPath); // the real one, as delivered
    ASSERT_TRUE(run(provider->preloadLocations()).succeeded());

    const QList<LocationCountry> bundled = decodeLocations(bundledText());
    ASSERT_FALSE(bundled.isEmpty());
    EXPECT_EQ(provider->locationTree()->toRecords(), bundled);
    ASSERT_EQ(provider->countries().size(), bundled.size());
    EXPECT_EQ(provider->countries().first().countryCode, bundled.first().code);
    EXPECT_EQ(provider->selectedCountry(),
              (CountryOption{QStringLiteral("US"), QStringLiteral("United States")}));
    // One notification: the catalogue is installed once.
    EXPECT_EQ(notifications, 1);
    // The cache holds the file's bytes as delivered. Compare the merge test, where it holds
    // compactJson of the merged records instead.
    EXPECT_EQ(readBytes(cacheFile()), bundledText());
    // No temporary file is left behind after the rename.
    EXPECT_FALSE(std::filesystem::exists(cacheFile().string() + ".tmp"));
    EXPECT_FALSE(legacyValue());
}

TEST_F(CatalogueTest, CacheTextShapes) {
    struct Case {
        const char* name;
        const char* cache;
        QStringList codes; // empty: the built-in catalogue
    };
    // Accepted shapes are a top-level array and an object whose countries member is an array.
    // Codes are uppercased, so "fr" becomes FR, and elements that are not objects are skipped. An
    // empty list or any other shape leaves the cache unused, so the built-in US and GB are
    // installed.
    const std::vector<Case> cases = {
        {"an array of countries", R"([{"code":"fr","name":"France"},{"code":"DE"}])", {"FR", "DE"}},
        {"an object's countries, elements that are not objects skipped",
         R"({"countries":[{"code":"NL"},5,"x",null,[{"code":"BE"}]]})",
         {"NL"}},
        {"an empty array", "[]", {}},
        {"an empty countries member", R"({"countries":[]})", {}},
        {"countries that is not an array", R"({"countries":{"code":"FR"}})", {}},
        {"JSON of another shape", R"({"items":[{"code":"FR"}]})", {}},
    };
    const QStringList builtIn{"US", "GB"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same cache file and builds a new provider, so no earlier case's
        // catalogue carries over.
        writeBytes(cacheFile(), c.cache);
        auto provider = makeProvider();
        ASSERT_TRUE(run(provider->preloadLocations()).succeeded());
        EXPECT_EQ(codes(provider->locationTree()->toRecords()),
                  c.codes.isEmpty() ? builtIn : c.codes);
    }
}

TEST_F(CatalogueTest, ACatalogueWithoutTheSelectedCountrySelectsItsFirstCountry) {
    writeBytes(cacheFile(), R"([{"code":"FR","name":"France"},{"code":"DE","name":"Germany"}])");
    auto provider = makeProvider();
    run(provider->preloadLocations());
    // Neither FR nor DE is the US that the other tests select, so the first country, France,
    // becomes the selection.
    EXPECT_EQ(provider->selectedCountry(),
              (CountryOption{QStringLiteral("FR"), QStringLiteral("France")}));
}

TEST_F(CatalogueTest, CacheTextThatIsNotJsonEndsThePreloadAndInitializeFallsBackToTheBuiltIn) {
    writeBytes(cacheFile(), "{not json");
    prefs->setString(kLegacyLocationCacheKey, QStringLiteral(R"([{"code":"QQ"}])"));
    auto provider = makeProvider();
    ASSERT_TRUE(run(provider->preloadLocations()).succeeded());
    EXPECT_TRUE(provider->locationTree()->toRecords().isEmpty());
    // Unparsable cache text ends the preload without error, but it installs nothing and sends no
    // notification; the legacy QQ is not installed either.
    EXPECT_EQ(notifications, 0);

    const auto initialized = run(provider->loadCatalogueForInitialize());
    ASSERT_TRUE(initialized.succeeded());
    EXPECT_TRUE(*initialized.value);
    EXPECT_EQ(provider->locationTree()->toRecords(), decodeLocations(kBuiltIn));
    // Initialize then installs the built-in list alone, without QQ, and answers true; the
    // unreadable cache file is left as it was.
    EXPECT_EQ(readBytes(cacheFile()), "{not json"); // nothing was written
}

TEST_F(CatalogueTest, ACacheFileWithCountriesIsUsedWithoutReadingTheLegacyValue) {
    writeBytes(cacheFile(), R"([{"code":"FR","name":"France"}])");
    prefs->setString(kLegacyLocationCacheKey, QStringLiteral(R"([{"code":"QQ","name":"Legacy"}])"));
    auto provider = makeProvider();
    run(provider->preloadLocations());
    EXPECT_EQ(codes(provider->locationTree()->toRecords()), QStringList{"FR"});
    // A cache with countries is enough, so FR alone is installed and QQ is ignored.
    EXPECT_TRUE(legacyValue()); // untouched until a cache write succeeds
}

TEST_F(CatalogueTest, LegacyValueIsMergedIntoTheBuiltInCatalogueAndDroppedOnceTheFileIsWritten) {
    prefs->setString(
        kLegacyLocationCacheKey,
        QStringLiteral(R"({"countries":[{"code":"US","name":"Legacy States","states":[)"
                       R"({"code":"ZZ","name":"Zed"}]},{"code":"QQ","name":"Legacy only"}]})"));
    auto provider = makeProvider();
    ASSERT_TRUE(run(provider->preloadLocations()).succeeded());

    // Legacy entries win and lead; built-in countries follow in their own order.
    const QList<LocationCountry> merged = provider->locationTree()->toRecords();
    // A worked merge. The legacy US name, Legacy States, replaces the built-in one, and its state
    // ZZ comes before the built-in Texas. QQ, which only the legacy value has, follows, and GB
    // from the built-in list comes last. City strings become objects with an empty code.
    EXPECT_EQ(compactJson(merged),
              Json::parse(R"([{"code":"US","name":"Legacy States","states":[)"
                          R"({"code":"ZZ","name":"Zed"},{"code":"TX","name":"Texas","cities":[)"
                          R"({"code":"","name":"Austin"}]}],"cities":[]},)"
                          R"({"code":"QQ","name":"Legacy only","states":[],"cities":[]},)"
                          R"({"code":"GB","name":"United Kingdom","states":[],"cities":[)"
                          R"({"code":"","name":"London"}]}])")
                  .dump());
    // The cache file gets the merged records as compact JSON.
    EXPECT_EQ(readBytes(cacheFile()), compactJson(merged));
    EXPECT_FALSE(legacyValue());
}

TEST_F(CatalogueTest, WhileTheFileCannotBeWrittenTheCatalogueLivesUnderTheLegacyKey) {
    // A directory where the cache file should be: the rename onto it fails.
    std::filesystem::create_directories(cacheFile() / "occupied");
    // Since every rename fails, the merged catalogue is stored as the legacy value instead, so the
    // next start still finds it.
    prefs->setString(kLegacyLocationCacheKey, QStringLiteral(R"([{"code":"QQ","name":"Legacy"}])"));

    auto first = makeProvider();
    ASSERT_TRUE(run(first->preloadLocations()).succeeded());
    // Legacy QQ leads, followed by the built-in US and GB.
    ASSERT_EQ(codes(first->locationTree()->toRecords()), (QStringList{"QQ", "US", "GB"}));
    EXPECT_EQ(legacyValue(), qs(compactJson(first->locationTree()->toRecords())));
    // The temporary file is removed even though the rename failed.
    EXPECT_FALSE(std::filesystem::exists(cacheFile().string() + ".tmp"));

    auto second = makeProvider();
    run(second->preloadLocations());
    // A second provider reads the same catalogue back from the legacy key.
    EXPECT_EQ(second->locationTree()->toRecords(), first->locationTree()->toRecords());
}

TEST_F(CatalogueTest, TwoCallersBeforeTheFirstCompletesShareOnePreload) {
    auto provider = makeProvider();
    auto first = provider->preloadLocations();
    auto second = provider->preloadLocations();
    // Both tasks exist before either runs. Running the second one alone installs the catalogue;
    // the first then completes without a second install, as the single notification shows.
    ASSERT_TRUE(run(std::move(second)).succeeded());
    EXPECT_FALSE(provider->locationTree()->toRecords().isEmpty());
    ASSERT_TRUE(run(std::move(first)).succeeded());
    EXPECT_EQ(notifications, 1);

    // Once installed, a later call completes at once and changes nothing.
    ASSERT_TRUE(run(provider->preloadLocations()).succeeded());
    EXPECT_EQ(notifications, 1);
}

// The app may close, and its holders go, while the catalogue still loads: whoever waits
// for the preload is let go with the holder, and no step of it is left waiting for an
// event loop that may not run again (nothing here turns the loop after the reset).
TEST_F(CatalogueTest, AHolderThatGoesWhileItsPreloadRunsLetsItsWaiterGo) {
    auto provider = makeProvider();
    bool waitEnded = false;
    // The wait runs up to the preload's first suspension as soon as it is created, which the
    // assertion below relies on.
    const auto waitForPreload = [&]() -> QCoro::Task<> {
        co_await provider->preloadLocations();
        waitEnded = true;
    };
    const QCoro::Task<> waiting = waitForPreload();
    ASSERT_FALSE(waitEnded) << "the preload reads on the worker";

    // waitEnded is checked straight after the reset with no loop turned, so destroying the
    // provider must itself end the wait. No catalogue is installed, hence no notifications.
    provider.reset();

    EXPECT_TRUE(waitEnded);
    EXPECT_EQ(notifications, 0);
}

// A holder that goes while its cache file is written lets the write finish and
// records its outcome: the legacy value is dropped only because the file is there.
TEST_F(CatalogueTest, AHolderThatGoesDuringTheCacheWriteStillRecordsItsOutcome) {
    prefs->setString(kLegacyLocationCacheKey, QStringLiteral(R"([{"code":"QQ","name":"Legacy"}])"));
    auto provider = makeProvider();
    const QCoro::Task<> preloading = provider->preloadLocations();
    // The catalogue is installed, then the write of its text starts in the same turn.
    ASSERT_TRUE(waitForChange(*provider, 5s));
    // The text the cache should hold, captured while the provider still exists.
    const std::string written = compactJson(provider->locationTree()->toRecords());

    provider.reset();

    EXPECT_EQ(readBytes(cacheFile()), written);
    // The write finished after the provider was gone, and the legacy value was still dropped.
    EXPECT_FALSE(legacyValue());
}

// A write cut off before the rename (the process killed while it writes the
// temporary file) leaves the previous cache whole and in use.
TEST_F(CatalogueTest, AWriteKilledBeforeTheRenameLeavesThePreviousCacheIntact) {
    const std::string previous = R"([{"code":"FR","name":"France"}])";
    const QString path = qs(cacheFile().string());
    std::filesystem::create_directories(cacheFile().parent_path());
    // A normal write first, so a whole previous cache exists before the interrupted one.
    ASSERT_TRUE(writeLocationCacheFile(path, QByteArray::fromStdString(previous)));

    // The temporary file is a pipe, so the writer is held mid-write for as long as
    // this test wants.
    const std::string temporary = cacheFile().string() + ".tmp";
    // The writer's open of the FIFO for writing blocks until this test opens it for reading, and
    // its writes block once the pipe is full.
    ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    // The writer runs as a separate process, so it can be killed in the middle of its write.
    const pid_t writer =
        testing::startProcess({VELMORA_CACHE_WRITER, path.toStdString(), "1048576"});
    const int pipe = ::open(temporary.c_str(), O_RDONLY);
    ASSERT_GE(pipe, 0);
    char received[4096];
    // Reading one full 4096-byte buffer shows that the writer is under way on the temporary file.
    ASSERT_EQ(::read(pipe, received, sizeof received), static_cast<ssize_t>(sizeof received));
    ::kill(writer, SIGKILL);
    EXPECT_EQ(testing::waitForExit(writer, 5s), -1);
    ::close(pipe);

    // The real cache file still holds the previous text.
    EXPECT_EQ(readBytes(cacheFile()), previous);
    // What a crash leaves behind: a partial temporary file, replaced by the next write.
    std::filesystem::remove(temporary);
    writeBytes(temporary, R"([{"code":)");
    auto provider = makeProvider();
    run(provider->preloadLocations());
    // A leftover partial temporary file does not disturb the preload, which still reads FR from
    // the cache.
    EXPECT_EQ(codes(provider->locationTree()->toRecords()), QStringList{"FR"});

    ASSERT_TRUE(writeLocationCacheFile(path, QByteArrayLiteral("[]")));
    EXPECT_EQ(readBytes(cacheFile()), "[]");
    // The next write replaces the stale temporary file and renames it away.
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The catalogue step of initialize and the refresh, against the stand-in service.
class CatalogueServiceTest : public CatalogueTest {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        CatalogueTest::SetUp();
        server().reset();
        auth = std::make_unique<AuthProvider>(std::make_shared<MemoryCredentialStore>(),
                                              qs(server().apiUrl()));
        // Each test signs in anew with an in-memory credential store and stops at once if login
        // does not authenticate.
        ASSERT_EQ(run(auth->login(kDemo, kDemoPassword)).value, AuthLoginOutcome::authenticated);
    }

    std::unique_ptr<AppProvider> makeSignedInProvider() {
        auto provider = makeProvider();
        provider->setAuthProvider(auth.get());
        return provider;
    }

    size_t locationRequests() {
        size_t count = 0;
        const auto state = server().state();
        for (const auto& request : state["requests"]) {
            // Counts only the recorded requests whose path is the locations endpoint.
            count += request["path"] == "/api/app/locations" ? 1 : 0;
        }
        return count;
    }

    static StandinServer& server() { return *server_; }

    std::unique_ptr<AuthProvider> auth;

private:
    static inline std::unique_ptr<StandinServer> server_;
};

TEST_F(CatalogueServiceTest, RefreshMergesTheServiceListInAndKeepsASelectionThatIsStillThere) {
    // The cache holds FR with the city Nice, and ZW, which the service does not list.
    writeBytes(cacheFile(), R"([{"code":"FR","name":"France","cities":["Nice"]},)"
                            R"({"code":"ZW","name":"Zimbabwe"}])");
    auto provider = makeSignedInProvider();
    const auto initialized = run(provider->loadCatalogueForInitialize());
    ASSERT_TRUE(initialized.succeeded());
    ASSERT_TRUE(*initialized.value);
    ASSERT_EQ(provider->selectedCountry()->countryCode, QStringLiteral("FR"));

    provider->startLocationRefresh();
    // The refresh runs in the background; waiting for changed gives it up to ten seconds.
    ASSERT_TRUE(waitForChange(*provider, 10s));

    // The service's order and names first, then what only the cache knew.
    EXPECT_EQ(codes(provider->locationTree()->toRecords()),
              (QStringList{"US", "DE", "GB", "FR", "NL", "JP", "CA", "ZW"}));
    const LocationCountry france = provider->locationTree()->toRecords()[3];
    // FR keeps its place in the service order, but its cities merge: the service's two come first
    // and the cached Nice is appended, three in all.
    EXPECT_EQ(france.cities.size(), 3); // Paris, Lyon from the service, then Nice
    EXPECT_EQ(france.cities.last().name, QStringLiteral("Nice"));
    // US is in the catalogue now, but the user's choice of France stands.
    EXPECT_EQ(provider->selectedCountry()->countryCode, QStringLiteral("FR"));
    EXPECT_EQ(provider->countries().size(), 8);
    // The merged catalogue is written back to the cache as compact JSON.
    EXPECT_EQ(readBytes(cacheFile()), compactJson(provider->locationTree()->toRecords()));
}

TEST_F(CatalogueServiceTest, AnEmptyServiceListChangesNeitherCatalogueNorCache) {
    // The fault answers the locations request with status 200 and an empty list.
    server().addFault({{"path", "/api/app/locations"},
                       {"status", 200},
                       {"body", R"({"locations":[]})"},
                       {"content_type", "application/json"}});
    const std::string cache = R"([{"code":"FR","name":"France"}])";
    writeBytes(cacheFile(), cache);
    auto provider = makeSignedInProvider();
    ASSERT_TRUE(*run(provider->loadCatalogueForInitialize()).value);

    provider->startLocationRefresh();
    EXPECT_FALSE(waitForChange(*provider, 1s));
    // No change within a second and exactly one request: the empty list was fetched and ignored.
    EXPECT_EQ(locationRequests(), 1u);
    EXPECT_EQ(codes(provider->locationTree()->toRecords()), QStringList{"FR"});
    // The cache keeps its earlier bytes.
    EXPECT_EQ(readBytes(cacheFile()), cache);
}

TEST_F(CatalogueServiceTest, WithoutCacheOrBuiltInCatalogueInitializeFetchesTheServiceList) {
    auto provider = makeSignedInProvider();
    // With no cache file and a missing built-in file, only the service is left.
    provider->setBundledLocationsPath(QStringLiteral(":/missing/residential_locations.json"));
    const auto initialized = run(provider->loadCatalogueForInitialize());
    ASSERT_TRUE(initialized.succeeded());
    // Initialize answers false here, where the service supplied the catalogue, while it answered
    // true when the cache or the built-in list did.
    EXPECT_FALSE(*initialized.value);

    const QStringList service{"US", "DE", "GB", "FR", "NL", "JP", "CA"};
    EXPECT_EQ(codes(provider->locationTree()->toRecords()), service);
    EXPECT_EQ(provider->countries().size(), service.size());
    // The selection falls on US, the first country of the service list.
    EXPECT_EQ(provider->selectedCountry()->countryCode, QStringLiteral("US"));
    EXPECT_EQ(readBytes(cacheFile()), compactJson(provider->locationTree()->toRecords()));
}

TEST_F(CatalogueServiceTest, ServiceFailuresOfTheLastResortReachTheCaller) {
    // A 500 from the only remaining source reaches the caller as apiError with that status, leaves
    // the catalogue empty and creates no cache file.
    server().addFault({{"path", "/api/app/locations"}, {"status", 500}});
    auto provider = makeSignedInProvider();
    provider->setBundledLocationsPath(QStringLiteral(":/missing/residential_locations.json"));
    const auto initialized = run(provider->loadCatalogueForInitialize());
    ASSERT_TRUE(initialized.apiError);
    EXPECT_EQ(initialized.apiError->statusCode(), 500);
    EXPECT_TRUE(provider->locationTree()->toRecords().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

} // namespace
} // namespace velmora
