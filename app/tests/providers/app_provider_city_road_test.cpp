// A city of the built-in catalogue reaches the service by its own codes whichever
// way the user comes to it: chosen in the picker, starred, or again from the recent
// list. Cities are drawn from the catalogue the holder installed, with a fixed seed.
#include "residential_fixture.h"
#include "ui/controllers/location_picker_controller.h"

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::ResidentialTest;
using testing::run;
using Index = LocationTree::Index;

// Fixed, so that a place that fails once fails again on the next run.
constexpr std::mt19937::result_type kSampleSeed = 20250611;

// A city of the holder's catalogue, with the codes the service knows it by.
struct Place {
    std::string kind;
    Index country = LocationTree::kNone;
    Index region = LocationTree::kNone; // none for a country's own city
    Index city = LocationTree::kNone;
    QString countryCode;
    std::optional<QString> regionCode;
    QString regionName; // empty for a country's own city
    QString cityCode;
    QString cityName;

    // What the recent list files the place under: country, region name, city name.
    QString key() const { return enclosingKey() + cityName.toLower(); }
    // The same for its region alone (for a country's own city, its country alone).
    QString enclosingKey() const { return countryCode + u'|' + regionName.toLower() + u'|'; }
    std::string label() const {
        return (countryCode + u'/' + regionCode.value_or(QStringLiteral("-")) + u'/' + cityCode +
                QStringLiteral(" \"") + cityName + QStringLiteral("\" (") +
                QString::fromStdString(kind) + u')')
            .toStdString();
    }
};

Place placeOf(const LocationTree& tree, Index region, Index city, std::string kind) {
    const Index country = tree.countryOfCity(city);
    const bool listed = region != LocationTree::kNone;
    return Place{
        .kind = std::move(kind),
        .country = country,
        .region = region,
        .city = city,
        .countryCode = tree.countryCode(country),
        .regionCode = listed ? std::optional(tree.regionCode(region)) : std::nullopt,
        .regionName = listed ? tree.regionName(region) : QString(),
        .cityCode = tree.cityCode(city),
        .cityName = tree.cityName(city),
    };
}

// Whether a city of the region before `city` has the same name: a lookup by name
// alone would land on that one instead.
bool followsANamesake(const LocationTree& tree, Index region, Index city) {
    const Index first = tree.citiesOfRegion(region).first;
    for (Index other = first; other < city; ++other) {
        if (tree.cityName(other) == tree.cityName(city)) {
            return true;
        }
    }
    return false;
}

// A region city of every country, a namesake whose code is not its name's, and a
// city a country lists under "Other cities", the last two where the catalogue has one.
// Every road costs a connect and a disconnect, so the sample stays this small.
std::vector<Place> drawSample(const LocationTree& tree) {
    std::mt19937 random(kSampleSeed);
    auto pick = [&random](std::pair<Index, Index> range) {
        return std::uniform_int_distribution<Index>(range.first, range.second - 1)(random);
    };
    std::vector<std::pair<Index, Index>> namesakes; // region, city
    std::vector<Index> ownCities;
    std::vector<std::vector<Index>> regionsWithCities; // by country, those that have any
    for (Index country = 0; country < tree.countryCount(); ++country) {
        std::vector<Index> regions;
        const auto [firstRegion, endRegion] = tree.regionsOf(country);
        for (Index region = firstRegion; region < endRegion; ++region) {
            const auto [first, end] = tree.citiesOfRegion(region);
            if (first != end) {
                regions.push_back(region);
            }
            for (Index city = first; city < end; ++city) {
                if (!tree.hasCanonicalCode(city) && !tree.cityCode(city).isEmpty() &&
                    followsANamesake(tree, region, city)) {
                    namesakes.emplace_back(region, city);
                }
            }
        }
        if (!regions.empty()) {
            regionsWithCities.push_back(std::move(regions));
        }
        const auto [firstOwn, endOwn] = tree.directCitiesOf(country);
        for (Index city = firstOwn; city < endOwn; ++city) {
            if (!tree.isListedUnderItsRegion(city)) {
                ownCities.push_back(city);
            }
        }
    }

    std::vector<Place> sample;
    std::set<Index> drawn;
    auto add = [&](Index region, Index city, std::string kind) {
        if (drawn.insert(city).second) {
            sample.push_back(placeOf(tree, region, city, std::move(kind)));
        }
    };
    for (const std::vector<Index>& regions : regionsWithCities) {
        const Index region = regions[pick({0, static_cast<Index>(regions.size())})];
        add(region, pick(tree.citiesOfRegion(region)), "region city");
    }
    // A namesake listed after another city of its name: a favourite or a recent
    // connection that kept only the name would reach that other one (for seed
    // 20250611 the sample's "Sutton" of England, SUTTON_GREATER_LONDON, would go out
    // as SUTTON_CAMBRIDGESHIRE); they keep the city's code too.
    if (!namesakes.empty()) {
        const auto [region, city] = namesakes[pick({0, static_cast<Index>(namesakes.size())})];
        add(region, city, "namesake");
    }
    if (!ownCities.empty()) {
        add(LocationTree::kNone, ownCities[pick({0, static_cast<Index>(ownCities.size())})],
            "country's own city");
    }
    return sample;
}

std::string describe(const std::vector<Place>& sample) {
    std::ostringstream text;
    text << "sample of seed " << kSampleSeed << ":";
    for (const Place& place : sample) {
        text << "\n  " << place.label();
    }
    return text.str();
}

class CityRoadTest : public ResidentialTest {
public:
    // The service and the host as new for the next city; the holder keeps its
    // catalogue, so the sample's places stay valid.
    void startCity(const Place& place) {
        server().reset();
        signIn("demo@velmora.test", "demo-pass-2025");
        replaceHost();
        placeExitIn(place);
    }

    // The fixture's gateways all leave from the address the echo places in the United
    // States. The echo places that exit in the city's country instead, so that the
    // app's exit check passes and every road can be followed to its end.
    void placeExitIn(const Place& place) {
        const LocationTree& tree = *provider->locationTree();
        const Json exit = {{"ip", "127.0.0.2"},
                           {"country", tree.countryName(place.country).toStdString()},
                           {"country_code", place.countryCode.toStdString()},
                           {"isp", "Velmora Test Residential"}};
        server().addFault(
            {{"path", "/ip-echo"}, {"status", 200}, {"body", exit.dump()}, {"times", 0}});
    }

    // Searches the city's name in the picker, takes the line of this very city and
    // applies the answer as the dashboard does.
    bool chooseInPicker(const Place& place) {
        Timing quick = timing();
        quick.searchDebounce = std::chrono::milliseconds(1);
        LocationPickerController picker(provider.get(), quick);
        std::optional<LocationTarget> answer;
        QObject::connect(&picker, &LocationPickerController::finished,
                         [&answer](const QVariant& value) {
                             if (value.canConvert<LocationTarget>()) {
                                 answer = value.value<LocationTarget>();
                             }
                         });
        picker.setSearchText(place.cityName);
        if (!waitUntil([&] { return picker.appliedQueryCount() > 0; })) {
            ADD_FAILURE() << "the search was never applied";
            return false;
        }
        const int row = lineOf(picker.rows().rows(), place);
        if (row < 0) {
            ADD_FAILURE() << "no line found by searching \"" << place.cityName.toStdString()
                          << "\" is this city";
            return false;
        }
        picker.choose(row);
        if (!answer) {
            ADD_FAILURE() << "the picker did not answer";
            return false;
        }
        provider->selectCountry(answer->country);
        provider->selectState(answer->state);
        provider->selectCity(answer->city);
        return true;
    }

    // The city line of the search for the place: its code in its country and list.
    static int lineOf(const QList<PickerRow>& rows, const Place& place) {
        for (int row = 0; row < rows.size(); ++row) {
            const PickerRow& line = rows[row];
            if (line.kind != PickerRow::Kind::City) {
                continue;
            }
            const LocationTree& tree = *line.tree;
            const bool sameList = place.regionCode
                                      ? line.region != LocationTree::kNone &&
                                            tree.regionCode(line.region) == *place.regionCode
                                      : tree.isDirectCity(line.city);
            if (tree.countryCode(line.country) == place.countryCode &&
                tree.cityCode(line.city) == place.cityCode && sameList) {
                return row;
            }
        }
        return -1;
    }

    // Stars the place as the picker's star does, then selects it from the favourites.
    bool selectStarred(const Place& place) {
        const LocationTree& tree = *provider->locationTree();
        const std::optional<LocationItem> region =
            place.regionCode ? std::optional(tree.region(place.region)) : std::nullopt;
        run(provider->toggleFavorite(tree.countryOption(place.country), region,
                                     tree.city(place.city)));
        const std::optional<FavoriteLocation> favourite =
            savedAt(provider->favoriteLocations(), place);
        if (!favourite) {
            ADD_FAILURE() << "starring added no favourite " << place.key().toStdString();
            return false;
        }
        run(provider->selectFavorite(*favourite));
        // Unstarred again: the next city starts with no favourites.
        run(provider->removeFavorite(*favourite));
        return true;
    }

    bool connectFromRecents(const Place& place) {
        const std::optional<RecentConnection> recent =
            savedAt(provider->recentConnections(), place);
        if (!recent) {
            ADD_FAILURE() << "no recent tile " << place.key().toStdString();
            return false;
        }
        return run(provider->connectRecent(*recent)).value.value_or(false);
    }

    template <typename Saved>
    static std::optional<Saved> savedAt(const QList<Saved>& list, const Place& place) {
        for (const Saved& saved : list) {
            if (saved.key() == place.key()) {
                return saved;
            }
        }
        return std::nullopt;
    }

    // What must hold while connected, whichever road led to the place.
    void expectConnectedTo(const Place& place) {
        const auto opened = sessions();
        ASSERT_FALSE(opened.empty()) << "no session opened";
        EXPECT_EQ(countOf("/connect"), static_cast<int>(opened.size())) << "a /connect was refused";
        const auto& body = opened.back()["body"];
        EXPECT_EQ(body.value("country", ""), place.countryCode.toStdString());
        EXPECT_EQ(body.value("city", ""), place.cityCode.toStdString());
        if (place.regionCode) {
            EXPECT_EQ(body.value("state", ""), place.regionCode->toStdString());
        } else {
            EXPECT_FALSE(body.contains("state")) << body.dump();
        }

        ASSERT_TRUE(provider->authorization().has_value());
        EXPECT_EQ(provider->authorization()->targetCity, place.cityCode);
        EXPECT_EQ(provider->authorization()->targetState, place.regionCode);

        ASSERT_TRUE(provider->selectedCountry().has_value());
        EXPECT_EQ(provider->selectedCountry()->countryCode, place.countryCode);
        EXPECT_EQ(codeOf(provider->selectedState()), place.regionCode);
        EXPECT_EQ(codeOf(provider->selectedCity()), std::optional(place.cityCode));

        // One tile for the place, and it names the city: none for its region alone.
        int tiles = 0;
        for (const RecentConnection& recent : provider->recentConnections()) {
            EXPECT_NE(recent.key(), place.enclosingKey()) << "a tile without the city";
            if (recent.key() == place.key()) {
                ++tiles;
                EXPECT_EQ(recent.city, place.cityName);
                EXPECT_EQ(recent.state, place.regionName);
            }
        }
        EXPECT_EQ(tiles, 1) << place.key().toStdString();
    }

    static std::optional<QString> codeOf(const std::optional<LocationItem>& item) {
        return item ? std::optional(item->code) : std::nullopt;
    }
};

TEST_F(CityRoadTest, EverySampledCityArrivesByEveryRoad) {
    const std::vector<Place> sample = drawSample(*provider->locationTree());
    SCOPED_TRACE(describe(sample));

    struct Road {
        const char* name;
        // Brings the holder to the place and connects; true when connected.
        std::function<bool(CityRoadTest&, const Place&)> travel;
    };
    const std::vector<Road> roads = {
        {"chosen in the picker",
         [](CityRoadTest& t, const Place& place) {
             return t.chooseInPicker(place) && t.connect();
         }},
        {"starred",
         [](CityRoadTest& t, const Place& place) {
             return t.selectStarred(place) && t.connect();
         }},
        // The two roads before have left the place among the recent connections.
        {"recent",
         [](CityRoadTest& t, const Place& place) {
             return t.connectFromRecents(place);
         }},
    };
    for (const Place& place : sample) {
        startCity(place);
        for (const Road& road : roads) {
            SCOPED_TRACE(place.label() + ", " + road.name);
            // Nothing selected first, so that the road itself must bring the holder here.
            provider->selectCountry(std::nullopt);
            if (road.travel(*this, place)) {
                expectConnectedTo(place);
            } else {
                ADD_FAILURE() << "not connected: "
                              << provider->errorMessage().value_or(QString()).toStdString();
            }
            run(provider->disconnect());
            EXPECT_FALSE(provider->authorization().has_value());
        }
    }
}

} // namespace
} // namespace velmora
