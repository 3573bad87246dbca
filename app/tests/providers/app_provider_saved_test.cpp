// Recents, favourites, connection preferences and the low-data rule of the
// residential holder, with their storage.
#include "residential_fixture.h"

#include <vector>

namespace velmora {
namespace {

using testing::qs;
using testing::ResidentialTest;
using testing::run;

// Per-account storage keys: the recents key appends the account id straight to its prefix, while
// the favourites key puts an underscore before it. 1001 is the demo account's id. 1006 is the id
// the low-data account carries in its /usage reply below.
const QString kDemoRecents = AppProvider::kRecentsKeyPrefix + "1001";
const QString kDemoFavorites = AppProvider::kFavoritesKeyPrefix + "_1001";
const QString kLowDataFavorites = AppProvider::kFavoritesKeyPrefix + "_1006";
const QString kLowDataRecents = AppProvider::kRecentsKeyPrefix + "1006";

// Builds one stored location entry in the form the provider reads. State and city default to
// empty, so place("US") gives the key "US||", and place("JP", "Tokyo") passes Tokyo as the state
// and gives "JP|tokyo|".
Json place(const char* countryCode, const char* state = "", const char* city = "") {
    return {{"country_name", std::string("Name of ") + countryCode},
            {"country_code", countryCode},
            {"state", state},
            {"city", city}};
}

// Collects keys in list order, so each comparison checks ordering as well as membership.
QStringList keysOf(const QList<FavoriteLocation>& favorites) {
    QStringList keys;
    for (const auto& favorite : favorites) {
        keys.append(favorite.key());
    }
    return keys;
}

// Does the same for recents, whose keys use the same country|state|city form with state and city
// in lower case.
QStringList keysOf(const QList<RecentConnection>& recents) {
    QStringList keys;
    for (const auto& recent : recents) {
        keys.append(recent.key());
    }
    return keys;
}

class SavedTest : public ResidentialTest {
protected:
    // Writes raw JSON text, so a test can seed storage before initialize, including with malformed
    // entries.
    void store(const QString& key, const Json& value) {
        preferences->setString(key, fromUtf8(value.dump()));
    }
    // Reads a key back as JSON, giving a default Json when the key is absent.
    Json stored(const QString& key) {
        const auto text = preferences->getString(key);
        return text ? parseJson(toUtf8(*text)) : Json();
    }
    // Each provider loads at most once, so a test must store its data before calling this.
    void initialize() {
        run(provider->initialize());
        ASSERT_TRUE(provider->isInitialized());
    }
};

TEST_F(SavedTest, InitializeRunsOnceForASignedInAccount) {
    // With no account, initialize must leave the provider uninitialized, so the later call after
    // sign-in still loads.
    run(auth->logout());
    run(provider->initialize());
    EXPECT_FALSE(provider->isInitialized()) << "nothing without an account";

    signIn("demo@velmora.test", "demo-pass-2025");
    // Records isLoading at each change notification. Exactly two entries, loading then done, show
    // one load pass.
    std::vector<bool> loading;
    QObject::connect(provider.get(), &AppProvider::changed,
                     [&] { loading.push_back(provider->isLoading()); });
    // Seeded after sign-in but before initialize, so only the load can surface it. The expected
    // key shows the state lowercased.
    store(kDemoRecents, Json::array({place("JP", "Tokyo")}));
    initialize();
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(keysOf(provider->recentConnections()), QStringList{"JP|tokyo|"});

    // A second call reads nothing again.
    store(kDemoRecents, Json::array());
    // Storage now holds an empty list, yet the loaded entry stays and no notification fires: the
    // second call neither reads nor signals.
    run(provider->initialize());
    EXPECT_EQ(provider->recentConnections().size(), 1);
    EXPECT_EQ(loading.size(), 2u);
}

TEST_F(SavedTest, PreferencesLoadWithTheirDefaultsForWhatIsNotAccepted) {
    // An absent optional means the key is never written, so the provider finds no value at all for
    // it.
    struct Stored {
        std::optional<QString> protocol{}, rotation{}, lifetime{};
        std::optional<qint64> duration{}, port{};
        std::optional<bool> split{}, webRtc{};
        std::optional<QStringList> apps{};
        std::optional<std::string> recents{}, favorites{};
    };
    // What the provider should expose after loading. Recents and favourites are compared by key,
    // in order.
    struct Loaded {
        QString protocol, rotation, lifetime;
        int duration;
        std::optional<qint64> port;
        bool split, webRtc;
        QStringList apps;
        QStringList recentKeys, favoriteKeys;
    };
    struct Case {
        const char* name;
        Stored stored;
        Loaded loaded;
    };
    // Five entries, one a bare string: the non-object is skipped, and of the four places only the
    // first three are kept, giving US, DE, GB. A list that is not JSON, or an object instead of an
    // array, loads as empty.
    const std::string threeOfFour =
        Json::array({place("US"), "skipped", place("DE"), place("GB"), place("JP")}).dump();
    // Read together, the cases bound each accepted set. Values must match in lower case exactly
    // (SOCKS5 and ROTATING fall back). Durations of 1, 6 and 24 hours pass while 48 does not. The
    // proxy port must lie from 51200 to 51250, since 51199 and 51251 both load as none.
    const std::vector<Case> cases = {
        {"nothing stored",
         {},
         {"socks5", "sticky", "1d", 24, std::nullopt, false, true, {}, {}, {}}},
        {"outside the accepted sets",
         {"SOCKS5", "ROTATING", "2d", 48, 51251, std::nullopt, std::nullopt,
          QStringList{"", "com.a", "com.a", "  ", "com.b"}, "not JSON",
          R"({"country_code": "US"})"},
         {"socks5", "sticky", "1d", 24, std::nullopt, false, true, {"com.a", "com.b"}, {}, {}}},
        {"one below the port range",
         {.port = 51199},
         {"socks5", "sticky", "1d", 24, std::nullopt, false, true, {}, {}, {}}},
        {"accepted values",
         {"https", "rotating", "30m", 6, 51200, true, false, QStringList{" com.a "}, threeOfFour,
          Json::array({place("FR"), 5, place("NL")}).dump()},
         {"https",
          "rotating",
          "30m",
          6,
          51200,
          true,
          false,
          {" com.a "},
          {"US||", "DE||", "GB||"},
          {"FR||", "NL||"}}},
        {"the other ends of the sets",
         {"http", "sticky", "7d", 1, 51250, false, true, std::nullopt, "[]", "[]"},
         {"http", "sticky", "7d", 1, 51250, false, true, {}, {}, {}}},
    };
    // Each case gets a fresh in-memory store, installed as the shared instance before the provider
    // is built, so no value carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences = makeMemoryPreferencesStore();
        PreferencesStore::setInstance(preferences);
        const Stored& s = c.stored;
        // Writes through the given member setter only when the case stores a value. Being generic,
        // one helper serves the string, int, bool and list setters.
        auto put = [&](const QString& key, const auto& value, auto setter) {
            if (value) {
                (preferences.get()->*setter)(key, *value);
            }
        };
        put(AppProvider::kProtocolKey, s.protocol, &PreferencesStore::setString);
        put(AppProvider::kRotationKey, s.rotation, &PreferencesStore::setString);
        put(AppProvider::kStickyLifetimeKey, s.lifetime, &PreferencesStore::setString);
        put(AppProvider::kDurationHoursKey, s.duration, &PreferencesStore::setInt);
        put(AppProvider::kLastProxyPortKey, s.port, &PreferencesStore::setInt);
        put(AppProvider::kSplitTunnelingKey, s.split, &PreferencesStore::setBool);
        put(AppProvider::kWebRtcProtectionKey, s.webRtc, &PreferencesStore::setBool);
        // On load, excluded apps lose empty, whitespace-only and repeated names, but a kept name
        // is not trimmed, as " com.a " in the accepted case shows.
        put(AppProvider::kSplitTunnelingAppsKey, s.apps, &PreferencesStore::setStringList);
        if (s.recents) {
            preferences->setString(kDemoRecents, fromUtf8(*s.recents));
        }
        if (s.favorites) {
            preferences->setString(kDemoFavorites, fromUtf8(*s.favorites));
        }
        // Stored as on in every case to show the kill switch is never restored: it loads as off
        // and its key is removed from storage.
        preferences->setBool(AppProvider::kKillSwitchKey, true);

        // A new provider per case, since initialize loads only once.
        provider = makeProvider();
        initialize();
        const Loaded& l = c.loaded;
        EXPECT_EQ(provider->protocol(), l.protocol);
        EXPECT_EQ(provider->rotation(), l.rotation);
        EXPECT_EQ(provider->stickyLifetime(), l.lifetime);
        EXPECT_EQ(provider->durationHours(), l.duration);
        EXPECT_EQ(provider->lastProxyPort(), l.port);
        EXPECT_EQ(provider->splitTunneling(), l.split);
        EXPECT_EQ(provider->webRtcProtection(), l.webRtc);
        EXPECT_EQ(provider->excludedPackages(), l.apps);
        EXPECT_EQ(keysOf(provider->recentConnections()), l.recentKeys);
        EXPECT_EQ(keysOf(provider->favoriteLocations()), l.favoriteKeys);
        EXPECT_FALSE(provider->killSwitch());
        EXPECT_FALSE(preferences->contains(AppProvider::kKillSwitchKey));
    }
}

TEST_F(SavedTest, StoredPreferencesShapeTheNextConnect) {
    // Every preference gets a non-default accepted value, so each one can be traced into the
    // request body or the host call.
    preferences->setString(AppProvider::kProtocolKey, QStringLiteral("https"));
    preferences->setString(AppProvider::kRotationKey, QStringLiteral("rotating"));
    preferences->setInt(AppProvider::kDurationHoursKey, 6);
    preferences->setString(AppProvider::kStickyLifetimeKey, QStringLiteral("30m"));
    preferences->setInt(AppProvider::kLastProxyPortKey, 51200);
    preferences->setBool(AppProvider::kSplitTunnelingKey, true);
    preferences->setStringList(AppProvider::kSplitTunnelingAppsKey, {QStringLiteral("com.a")});
    preferences->setBool(AppProvider::kWebRtcProtectionKey, false);
    initialize();
    select("US");
    // The HTTPS gateway exits from the direct address, so the connect itself fails.
    EXPECT_FALSE(connect());

    // The first session request carries the stored preferences, and no session field.
    const auto body = sessions().at(0)["body"];
    EXPECT_EQ(body["protocol"], "https");
    EXPECT_EQ(body["rotation"], "rotating");
    EXPECT_EQ(body["duration_hours"], 6);
    EXPECT_EQ(body["lifetime"], "30m");
    EXPECT_EQ(body["previous_proxy_port"], 51200);
    EXPECT_FALSE(body.contains("session"));
    // The second host call is the proxy connect. Its form carries split tunnelling, excluded apps
    // and WebRTC from storage, and the kill switch is off because loading never restores it.
    const Json& form = host->channel.calls.at(1).second;
    ASSERT_EQ(host->channel.calls.at(1).first, "connectProxy");
    EXPECT_EQ(form["splitTunneling"], true);
    EXPECT_EQ(form["killSwitch"], false);
    EXPECT_EQ(form["excludedPackages"], Json::array({"com.a"}));
    EXPECT_EQ(form["webRtcProtection"], false);
    // The port of the granted proxy replaces the stored one.
    EXPECT_EQ(preferences->getInt(AppProvider::kLastProxyPortKey), form["port"].get<qint64>());
}

// Setters accept the same sets as loading and are case-sensitive: an unaccepted value keeps the
// current one and writes nothing to storage.
TEST_F(SavedTest, SettersTakeOnlyTheirValuesAndStoreThem) {
    initialize();
    run(provider->setProtocol(QStringLiteral("SOCKS5")));
    run(provider->setRotation(QStringLiteral("Rotating")));
    run(provider->setStickyLifetime(QStringLiteral("8d")));
    EXPECT_EQ(provider->protocol(), "socks5");
    EXPECT_EQ(provider->rotation(), "sticky");
    EXPECT_EQ(provider->stickyLifetime(), "1d");
    EXPECT_FALSE(preferences->contains(AppProvider::kProtocolKey));

    // Accepted values take effect and are stored at once.
    run(provider->setProtocol(QStringLiteral("http")));
    run(provider->setRotation(QStringLiteral("rotating")));
    run(provider->setStickyLifetime(QStringLiteral("10m")));
    EXPECT_EQ(preferences->getString(AppProvider::kProtocolKey), "http");
    EXPECT_EQ(preferences->getString(AppProvider::kRotationKey), "rotating");
    EXPECT_EQ(preferences->getString(AppProvider::kStickyLifetimeKey), "10m");
    EXPECT_EQ(provider->protocol(), "http");
}

// Recents are capped at three, newest first, deduplicated by key regardless of letter case, and
// rewritten to storage on each change.
TEST_F(SavedTest, RecentsKeepTheLastThreeDistinctPlaces) {
    Json lowerCaseCity = place("US", "California", "los angeles");
    // An old timestamp, so the refresh of connectedAt on reconnect is visible.
    lowerCaseCity["connected_at"] = "2025-01-01T10:00:00.000";
    store(kDemoRecents, Json::array({lowerCaseCity, place("DE"), place("JP", "Tokyo")}));
    initialize();

    // The same place in another letter case: one entry, the newer one.
    select("US", "CA", "LOS_ANGELES");
    // Its key matches the stored lowercase entry, so that entry is replaced rather than added. The
    // list stays at three, and the city takes the new spelling and today's date.
    ASSERT_TRUE(connect());
    run(provider->disconnect());
    EXPECT_EQ(keysOf(provider->recentConnections()),
              (QStringList{"US|california|los angeles", "DE||", "JP|tokyo|"}));
    EXPECT_EQ(provider->recentConnections().first().city, "Los Angeles");
    EXPECT_EQ(provider->recentConnections().first().connectedAt.date(), QDate::currentDate());

    // A fourth place pushes out the oldest.
    select("US");
    // US with no state or city is a fourth distinct key, so JP at the end is dropped.
    ASSERT_TRUE(connect());
    run(provider->disconnect());
    EXPECT_EQ(keysOf(provider->recentConnections()),
              (QStringList{"US||", "US|california|los angeles", "DE||"}));

    // Connecting to a place in the list again moves it to the front.
    select("US", "CA", "LOS_ANGELES");
    // Checked before any disconnect: the list already changes on connect.
    ASSERT_TRUE(connect());
    const QStringList expected{"US|california|los angeles", "US||", "DE||"};
    EXPECT_EQ(keysOf(provider->recentConnections()), expected);
    // Stored as it stands, and read back the same by the next start.
    QStringList storedKeys;
    // Round-tripping each stored entry through fromJson shows that the stored keys and order match
    // the in-memory list.
    for (const Json& entry : stored(kDemoRecents)) {
        storedKeys.append(RecentConnection::fromJson(entry).key());
    }
    EXPECT_EQ(storedKeys, expected);
}

// Toggling adds at the front or removes by key, and writes the list to storage each time.
TEST_F(SavedTest, TogglingFavourites) {
    store(kDemoFavorites, Json::array({place("FR"), place("NL")}));
    initialize();
    const CountryOption germany{"DE", "Germany"};

    // The new entry takes its label from the CountryOption name, not from a place-built name.
    run(provider->toggleFavorite(germany, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(provider->favoriteLocations()), (QStringList{"DE||", "FR||", "NL||"}));
    EXPECT_EQ(provider->favoriteLocations().first().locationLabel(), "Germany");
    // The lookup ignores the letter case of the country code.
    EXPECT_TRUE(provider->isFavorite(QStringLiteral("de"), std::nullopt, std::nullopt));
    EXPECT_EQ(
        stored(kDemoFavorites).at(0),
        (Json{{"country_name", "Germany"}, {"country_code", "DE"}, {"state", ""}, {"city", ""}}));

    run(provider->toggleFavorite(germany, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(provider->favoriteLocations()), (QStringList{"FR||", "NL||"}));
    EXPECT_FALSE(provider->isFavorite(QStringLiteral("DE"), std::nullopt, std::nullopt));
    // The removal is written too, leaving only FR and NL in storage.
    EXPECT_EQ(stored(kDemoFavorites).size(), 2u);

    // The city item names its state Texas. Matching goes by these names in any letter case, so
    // TEXAS and austin find it, while the same place without a city is a different key.
    const LocationItem texas{"TX", "Texas", std::nullopt, {}};
    const LocationItem austin{"", "Austin", QStringLiteral("Texas"), {}};
    run(provider->toggleFavorite({"US", "United States"}, texas, austin));
    EXPECT_TRUE(provider->isFavorite(QStringLiteral("us"), QStringLiteral("TEXAS"),
                                     QStringLiteral("austin")));
    EXPECT_FALSE(provider->isFavorite(QStringLiteral("US"), QStringLiteral("Texas"), std::nullopt));
    // removeFavorite takes the entry itself and drops it by key.
    run(provider->removeFavorite(provider->favoriteLocations().first()));
    EXPECT_EQ(keysOf(provider->favoriteLocations()), (QStringList{"FR||", "NL||"}));
}

// Thirty stored favourites, with keys expected in stored order.
TEST_F(SavedTest, AFullListLosesItsOldestFavouriteForGood) {
    Json thirty = Json::array();
    QStringList keys;
    for (int i = 0; i < 30; ++i) {
        const std::string city = "City " + std::to_string(i);
        thirty.push_back(place("US", "Texas", city.c_str()));
        keys.append(QStringLiteral("US|texas|city %1").arg(i));
    }
    store(kDemoFavorites, thirty);
    initialize();
    ASSERT_EQ(keysOf(provider->favoriteLocations()), keys);

    const CountryOption japan{"JP", "Japan"};
    // Adding to the thirty puts Japan first and evicts the last, City 29, so the size stays
    // thirty.
    run(provider->toggleFavorite(japan, std::nullopt, std::nullopt));
    EXPECT_EQ(provider->favoriteLocations().size(), 30);
    EXPECT_EQ(provider->favoriteLocations().first().key(), "JP||");
    EXPECT_EQ(provider->favoriteLocations().last().key(), keys.at(28));

    // Removing Japan frees a slot, but the evicted entry does not return: twenty-nine remain in
    // memory and in storage.
    run(provider->toggleFavorite(japan, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(provider->favoriteLocations()), keys.mid(0, 29));
    EXPECT_EQ(stored(kDemoFavorites).size(), 29u);
}

// selectFavorite maps stored names back to catalogue codes regardless of letter case, and replaces
// the whole selection each time.
TEST_F(SavedTest, SelectingAFavouriteResolvesItInTheCatalogue) {
    struct Case {
        Json favorite;
        CountryOption country;
        std::optional<QString> stateCode;
        std::optional<QString> cityCode;
    };
    // A country absent from the catalogue, with its name set so the expected CountryOption shows
    // it is built from the favourite itself.
    Json nowhere = place("ZZ");
    nowhere["country_name"] = "Nowhere";
    const std::vector<Case> cases = {
        {place("US", "california", "LOS ANGELES"), {"US", "United States"}, "CA", "LOS_ANGELES"},
        {place("us"), {"US", "United States"}, std::nullopt, std::nullopt},
        {place("GB", "", "london"), {"GB", "United Kingdom"}, std::nullopt, "LONDON"},
        // A region that is gone: the country's own cities, which the US has none of.
        {place("US", "Atlantis", "Los Angeles"),
         {"US", "United States"},
         std::nullopt,
         std::nullopt},
        // A city by its name: the catalogue's cities all have codes.
        {place("US", "Texas", "Austin"), {"US", "United States"}, "TX", "AUSTIN"},
        {nowhere, {"ZZ", "Nowhere"}, std::nullopt, std::nullopt},
    };
    // Cases run on one provider in turn. An empty state or city expected after a fuller case shows
    // that no earlier selection lingers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.favorite.dump());
        run(provider->selectFavorite(FavoriteLocation::fromJson(c.favorite)));
        EXPECT_EQ(provider->selectedCountry(), c.country);
        // Compares by code only, mapping an absent selection to nullopt.
        EXPECT_EQ(provider->selectedState() ? std::optional(provider->selectedState()->code)
                                            : std::nullopt,
                  c.stateCode);
        EXPECT_EQ(provider->selectedCity() ? std::optional(provider->selectedCity()->code)
                                           : std::nullopt,
                  c.cityCode);
    }
}

// Storage keys follow the account id, and the in-memory lists switch when another account signs
// in.
TEST_F(SavedTest, ListsFollowTheSignedInAccount) {
    store(kDemoFavorites, Json::array({place("DE")}));
    store(kDemoRecents, Json::array({place("JP")}));
    store(kLowDataFavorites, Json::array({place("FR")}));
    initialize();
    ASSERT_EQ(keysOf(provider->favoriteLocations()), QStringList{"DE||"});

    // Signed out, the lists stay, and a change is kept with their own account.
    run(auth->logout());
    // With no account, the toggle still writes under the demo account's key, the owner of the
    // loaded lists, and never under a guest key.
    run(provider->toggleFavorite({"NL", "Netherlands"}, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(provider->favoriteLocations()), (QStringList{"NL||", "DE||"}));
    EXPECT_EQ(stored(kDemoFavorites).size(), 2u);
    EXPECT_FALSE(preferences->contains(AppProvider::kFavoritesKeyPrefix + "_guest"));

    // Another account: its own lists, written under its own keys only.
    signIn("lowdata@velmora.test", "lowdata-pass-2025");
    // Signing in reloads the lists for the new account without another initialize call.
    EXPECT_EQ(keysOf(provider->favoriteLocations()), QStringList{"FR||"});
    EXPECT_TRUE(provider->recentConnections().isEmpty());
    run(provider->toggleFavorite({"GB", "United Kingdom"}, std::nullopt, std::nullopt));
    EXPECT_EQ(stored(kLowDataFavorites).size(), 2u);
    EXPECT_EQ(stored(kDemoFavorites).size(), 2u) << "the first account's list is untouched";
    select("US");
    ASSERT_TRUE(connect());
    // The connect records a recent under the low-data key only, and the demo list keeps its single
    // entry.
    EXPECT_EQ(stored(kLowDataRecents).size(), 1u);
    EXPECT_EQ(stored(kDemoRecents).size(), 1u);
    run(provider->disconnect());

    run(auth->logout());
    signIn("demo@velmora.test", "demo-pass-2025");
    // Switching back restores the demo account's stored lists, including the favourite added while
    // signed out.
    EXPECT_EQ(keysOf(provider->favoriteLocations()), (QStringList{"NL||", "DE||"}));
    EXPECT_EQ(keysOf(provider->recentConnections()), QStringList{"JP||"});
}

// The alert flag follows the account's residential balance, both on initialize and on each usage
// refresh.
TEST_F(SavedTest, LowDataAlertOncePerEpisode) {
    run(auth->logout());
    signIn("lowdata@velmora.test", "lowdata-pass-2025");
    initialize();
    EXPECT_TRUE(provider->lowDataAlertShown()) << "0.05 GB left";
    select("US");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(provider->lowDataAlertShown());

    // What /usage reports next, and whether the alert counts as raised afterwards.
    struct Step {
        Json residential;
        bool shown;
    };
    // Traced in order: 0.1 GB clears the flag, just below 0.1 sets it, 0.05 keeps it, no purchase
    // clears it even at zero, and a purchase with zero sets it again. So only a purchase with
    // under 0.1 GB left counts as low.
    const std::vector<Step> steps = {
        {{{"has_purchase", true}, {"remaining_gb", 0.1}}, false},
        {{{"has_purchase", true}, {"remaining_gb", 0.09765625}}, true},
        {{{"has_purchase", true}, {"remaining_gb", 0.05}}, true},
        {{{"has_purchase", false}, {"remaining_gb", 0}}, false},
        {{{"has_purchase", true}, {"remaining_gb", 0}}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.residential.dump());
        const Json account = {
            {"account",
             {{"id", 1006}, {"email", "lowdata@velmora.test"}, {"residential", step.residential}}}};
        // The test server answers the next /usage request with this account body, scripting each
        // step.
        server().addFault({{"path", "/api/app/usage"}, {"status", 200}, {"body", account.dump()}});
        run(provider->refreshUsage());
        // The balance is checked first, so a wrong flag cannot come from an account that was never
        // updated.
        EXPECT_EQ(auth->account()->residential.remainingGb,
                  step.residential["remaining_gb"].get<double>());
        EXPECT_EQ(provider->lowDataAlertShown(), step.shown);
    }
}

// The setting is always stored, but it is sent to the host only while a connection is in force.
TEST_F(SavedTest, WebRtcSwitchReachesTheHostOnlyWithAConnection) {
    initialize();
    run(provider->setWebRtcProtection(false));
    EXPECT_EQ(preferences->getBool(AppProvider::kWebRtcProtectionKey), false);
    // With no connection, the host sees only a status query and no setWebRtcProtection call.
    EXPECT_EQ(host->channel.methods(), std::vector<QString>{"getConnectionStatus"});

    // A manual proxy in force: applied at once; Chrome not taking it is reported.
    host->statusOverride = true;
    // The host refuses the change, so the provider sets the restart message while still storing
    // true.
    host->webRtcApplies = false;
    run(provider->setWebRtcProtection(true));
    EXPECT_EQ(host->channel.calls.back().first, "setWebRtcProtection");
    EXPECT_EQ(host->channel.calls.back().second, (Json{{"enabled", true}}));
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("Chrome must be restarted before WebRTC protection can apply."));
    EXPECT_EQ(preferences->getBool(AppProvider::kWebRtcProtectionKey), true);

    // A residential connection: the host is not asked whether one exists.
    host->statusOverride.reset();
    host->webRtcApplies = true;
    select("US");
    ASSERT_TRUE(connect());
    // Exactly one new call, the setter itself, shows no status query was made. A successful apply
    // also clears the earlier error.
    const size_t before = host->channel.calls.size();
    run(provider->setWebRtcProtection(false));
    EXPECT_EQ(host->channel.methods().size(), before + 1);
    EXPECT_EQ(host->channel.calls.back().first, "setWebRtcProtection");
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
}

} // namespace
} // namespace velmora
