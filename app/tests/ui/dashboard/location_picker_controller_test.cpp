// The location picker's controller over a small catalogue: the search debounce,
// the browse list and its expansion, stars and the answers it gives.
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "qt_printers.h"
#include "task_runner.h"
#include "ui/controllers/location_picker_controller.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace velmora {

namespace {

using namespace std::chrono_literals;
using Role = LocationPickerRows::Role;

LocationItem city(QString name, std::optional<QString> parent = std::nullopt) {
    return {name.left(3).toUpper(), name, std::move(parent), {}};
}

LocationItem region(QString code, QString name, QList<LocationItem> cities) {
    return {std::move(code), std::move(name), std::nullopt, std::move(cities)};
}

QList<LocationCountry> catalogue() {
    return {
        {"US",
         "United States",
         {region("TX", "Texas", {city("Austin", "Texas"), city("Dallas", "Texas")}),
          region("DC", "District of Columbia", {city("Washington", "District of Columbia")})},
         {city("Austin"), city("Springfield")}},
        {"DE", "Germany", {}, {city("Berlin"), city("Munich", "Bavaria")}},
        {"MC", "Monaco", {}, {}},
    };
}

class LocationPickerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        timing_.searchDebounce = 30ms;
        provider_.installLocations(catalogue());
        picker_ = std::make_unique<LocationPickerController>(&provider_, timing_);
    }

    QVariant role(int row, Role role) const {
        return picker_->rows().data(picker_->rows().index(row), role);
    }
    QStringList titles() const {
        QStringList all;
        for (int row = 0; row < picker_->rows().rowCount(); ++row) {
            all.append(role(row, LocationPickerRows::TitleRole).toString());
        }
        return all;
    }
    int rowTitled(const QString& title) const { return static_cast<int>(titles().indexOf(title)); }

    // Waits for the debounce to apply the text, and a little longer, so that a
    // second application would be seen too.
    void settleSearch() {
        QSignalSpy applied(picker_.get(), &LocationPickerController::appliedQueryChanged);
        ASSERT_TRUE(applied.wait(1000));
        QTest::qWait(static_cast<int>(3 * timing_.searchDebounce.count()));
    }

    LocationTarget answerOf(const QList<QVariant>& signal) const {
        return signal.at(0).value<LocationTarget>();
    }

    Timing timing_;
    AppProvider provider_{Timing{}};
    std::unique_ptr<LocationPickerController> picker_;
};

TEST_F(LocationPickerControllerTest, KeystrokesWithinTheDebounceApplyOneQuery) {
    for (const char* typed : {"t", "te", "tex", "texa"}) {
        picker_->setSearchText(typed);
    }
    EXPECT_EQ(picker_->appliedQueryCount(), 0);
    settleSearch();
    EXPECT_EQ(picker_->appliedQueryCount(), 1);
    EXPECT_EQ(picker_->appliedQuery(), "texa");
    EXPECT_EQ(titles(), (QStringList{"STATES", "Texas"}));
}

TEST_F(LocationPickerControllerTest, SpacesOnlyShowTheBrowseList) {
    picker_->setSearchText("   ");
    settleSearch();
    EXPECT_EQ(picker_->appliedQuery(), "");
    EXPECT_FALSE(picker_->hasNoResults());
    EXPECT_EQ(titles(), (QStringList{"ALL LOCATIONS", "United States", "Germany", "Monaco"}));
}

TEST_F(LocationPickerControllerTest, ASearchWithoutHitsSaysSoAndClearingRestoresTheList) {
    picker_->setSearchText("zzz");
    settleSearch();
    EXPECT_TRUE(picker_->hasNoResults());
    EXPECT_EQ(picker_->rows().rowCount(), 0);
    picker_->clearSearch();
    EXPECT_EQ(picker_->searchText(), "");
    EXPECT_FALSE(picker_->hasNoResults());
    EXPECT_EQ(titles().first(), "ALL LOCATIONS");
}

TEST_F(LocationPickerControllerTest, ExpandingShowsRegionsThenTheCountrysOtherCities) {
    picker_->toggleExpanded(rowTitled("United States"));
    // Regions, then the country's own cities that no region lists (Austin is
    // Texas's), as a group of their own.
    EXPECT_EQ(titles(),
              (QStringList{"ALL LOCATIONS", "United States", "Texas", "District of Columbia",
                           "OTHER CITIES", "Springfield", "Germany", "Monaco"}));
    EXPECT_EQ(role(rowTitled("Springfield"), LocationPickerRows::SubtitleRole).toString(),
              "United States, US");
    EXPECT_TRUE(role(1, LocationPickerRows::ExpandedRole).toBool());

    picker_->toggleExpanded(rowTitled("Texas"));
    const int austin = rowTitled("Austin");
    EXPECT_EQ(austin, 3);
    EXPECT_TRUE(role(austin, LocationPickerRows::IndentedRole).toBool());
    EXPECT_EQ(role(austin, LocationPickerRows::SubtitleRole).toString(), "Texas, United States");

    picker_->toggleExpanded(rowTitled("Germany"));
    const int munich = rowTitled("Munich");
    EXPECT_EQ(role(munich, LocationPickerRows::SubtitleRole).toString(), "Bavaria, DE");
    EXPECT_EQ(role(rowTitled("Berlin"), LocationPickerRows::SubtitleRole).toString(),
              "Germany, DE");

    // Shutting the country takes its expanded region's cities along; the
    // region stays expanded for the next opening.
    picker_->toggleExpanded(rowTitled("United States"));
    EXPECT_EQ(titles(), (QStringList{"ALL LOCATIONS", "United States", "Germany", "Berlin",
                                     "Munich", "Monaco"}));
    picker_->toggleExpanded(rowTitled("United States"));
    EXPECT_TRUE(titles().contains("Dallas"));
}

TEST_F(LocationPickerControllerTest, ACountryWithoutPlacesCannotExpandAndIsChosenWhole) {
    const int monaco = rowTitled("Monaco");
    EXPECT_FALSE(role(monaco, LocationPickerRows::ExpandableRole).toBool());
    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->toggleExpanded(monaco);
    EXPECT_EQ(picker_->rows().rowCount(), 4);
    picker_->choose(monaco);
    ASSERT_EQ(finished.size(), 1);
    const LocationTarget answer = answerOf(finished.first());
    EXPECT_EQ(answer.country, (CountryOption{"MC", "Monaco"}));
    EXPECT_FALSE(answer.state);
    EXPECT_FALSE(answer.city);
    picker_->choose(rowTitled("Germany"));
    EXPECT_EQ(finished.size(), 1) << "the picker answers once";
}

TEST_F(LocationPickerControllerTest, SearchResultsGroupCountriesRegionsAndCities) {
    picker_->setSearchText("  AUS ");
    settleSearch();
    EXPECT_EQ(titles(), (QStringList{"CITIES", "Austin"}));
    EXPECT_EQ(role(1, LocationPickerRows::SubtitleRole).toString(), "Texas, United States");
    EXPECT_EQ(role(1, LocationPickerRows::FlagCodeRole).toString(), "US");

    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->choose(1);
    ASSERT_EQ(finished.size(), 1);
    const LocationTarget answer = answerOf(finished.first());
    EXPECT_EQ(answer.state->name, "Texas");
    EXPECT_EQ(answer.city->name, "Austin");
}

TEST_F(LocationPickerControllerTest, StarsToggleInPlaceAndFavouritesLeadTheBrowseList) {
    picker_->setSearchText("dallas");
    settleSearch();
    const int dallas = rowTitled("Dallas");
    EXPECT_FALSE(role(dallas, LocationPickerRows::StarredRole).toBool());
    QSignalSpy reset(&picker_->rows(), &QAbstractItemModel::modelReset);
    picker_->toggleFavorite(dallas);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return role(dallas, LocationPickerRows::StarredRole).toBool(); }));
    EXPECT_EQ(reset.size(), 0) << "a star repaints its line, it does not rebuild the list";
    EXPECT_TRUE(provider_.isFavorite("US", "Texas", "Dallas"));

    picker_->clearSearch();
    EXPECT_EQ(titles().mid(0, 3), (QStringList{"FAVORITES", "Dallas", "ALL LOCATIONS"}));
    EXPECT_EQ(role(1, LocationPickerRows::SubtitleRole).toString(), "Dallas, Texas, United States");
    EXPECT_TRUE(role(1, LocationPickerRows::StarredRole).toBool());

    // The favourite's star removes it, and the section goes with the last one.
    picker_->toggleFavorite(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles().first() == "ALL LOCATIONS"; }));
    EXPECT_FALSE(provider_.isFavorite("US", "Texas", "Dallas"));
}

TEST_F(LocationPickerControllerTest, AFavouriteWhoseRegionVanishedAnswersWithTheCountrysOwnCity) {
    ASSERT_TRUE(
        testing::run(provider_.toggleFavorite(CountryOption{"US", "United States"},
                                              region("CA", "California", {}), city("Austin")))
            .succeeded());
    picker_ = std::make_unique<LocationPickerController>(&provider_, timing_);
    ASSERT_EQ(titles().mid(0, 2), (QStringList{"FAVORITES", "Austin"}));

    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->choose(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }));
    const LocationTarget answer = answerOf(finished.first());
    EXPECT_EQ(answer.country.countryCode, "US");
    EXPECT_FALSE(answer.state);
    ASSERT_TRUE(answer.city);
    EXPECT_EQ(answer.city->name, "Austin");
}

TEST_F(LocationPickerControllerTest, ClosingAnswersNothingAndStopsTheDebounce) {
    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->setSearchText("ber");
    picker_->dismiss();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().at(0).isValid());
    QTest::qWait(static_cast<int>(3 * timing_.searchDebounce.count()));
    EXPECT_EQ(picker_->appliedQueryCount(), 0);
}

TEST_F(LocationPickerControllerTest, AnEmptyCatalogueShowsTheSpinnerUntilItArrives) {
    AppProvider empty{Timing{}};
    LocationPickerController picker(&empty, timing_);
    EXPECT_TRUE(picker.isCatalogueEmpty());
    EXPECT_EQ(picker.rows().rowCount(), 0);
    QSignalSpy arrived(&picker, &LocationPickerController::catalogueChanged);
    empty.installLocations(catalogue());
    EXPECT_EQ(arrived.size(), 1);
    EXPECT_FALSE(picker.isCatalogueEmpty());
    EXPECT_EQ(picker.rows().rowCount(), 4);
}

// The star and the arrow are named with the place they act on: the row's title
// and where it lies, for each kind of line, and they follow the marks.
TEST_F(LocationPickerControllerTest, ButtonsNameThePlaceTheyActOn) {
    picker_->toggleExpanded(rowTitled("United States"));
    picker_->toggleExpanded(rowTitled("Texas"));
    picker_->toggleExpanded(rowTitled("Germany"));
    struct Case {
        const char* row;
        const char* star;
        const char* arrow; // empty: the row cannot expand
    };
    const Case cases[] = {
        {"United States", "Add United States to favorites", "Collapse United States"},
        {"Monaco", "Add Monaco to favorites", ""},
        {"Texas", "Add Texas, United States to favorites", "Collapse Texas, United States"},
        {"Dallas", "Add Dallas, Texas to favorites", ""},
        {"Springfield", "Add Springfield, United States to favorites", ""},
        {"Munich", "Add Munich, Bavaria to favorites", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const int row = rowTitled(c.row);
        ASSERT_GE(row, 0);
        EXPECT_EQ(role(row, LocationPickerRows::StarLabelRole).toString(), c.star);
        EXPECT_EQ(role(row, LocationPickerRows::ExpandLabelRole).toString(), c.arrow);
    }
    EXPECT_EQ(role(0, LocationPickerRows::StarLabelRole).toString(), "") << "a section label";

    picker_->toggleExpanded(rowTitled("Texas"));
    EXPECT_EQ(role(rowTitled("Texas"), LocationPickerRows::ExpandLabelRole).toString(),
              "Expand Texas, United States");

    // A starred city, and its favourite line at the top of the list, which names
    // the place as the favourite keeps it.
    picker_->toggleFavorite(rowTitled("Munich"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().first() == "FAVORITES"; }));
    EXPECT_EQ(
        role(static_cast<int>(titles().lastIndexOf("Munich")), LocationPickerRows::StarLabelRole)
            .toString(),
        "Remove Munich, Bavaria from favorites");
    EXPECT_EQ(role(1, LocationPickerRows::StarLabelRole).toString(),
              "Remove Munich, Germany from favorites");
}

// The keyboard's moves: section labels are passed over, a listed line leads
// back to the line it is listed under.
TEST_F(LocationPickerControllerTest, KeyboardMovesPassLabelsAndFindParents) {
    picker_->toggleExpanded(rowTitled("United States"));
    picker_->toggleExpanded(rowTitled("Texas"));
    // ALL LOCATIONS, United States, Texas, Austin, Dallas, District of Columbia,
    // OTHER CITIES, Springfield, Germany, Monaco.
    const int otherCities = rowTitled("OTHER CITIES");
    EXPECT_EQ(picker_->nextChoosableRow(-1, 1), rowTitled("United States"));
    EXPECT_EQ(picker_->nextChoosableRow(otherCities - 1, 1), rowTitled("Springfield"));
    EXPECT_EQ(picker_->nextChoosableRow(otherCities + 1, -1), rowTitled("District of Columbia"));
    EXPECT_EQ(picker_->nextChoosableRow(rowTitled("United States"), -1), -1);
    EXPECT_EQ(picker_->nextChoosableRow(rowTitled("Monaco"), 1), -1);
    EXPECT_EQ(picker_->nextChoosableRow(picker_->rows().rowCount(), -1), rowTitled("Monaco"));

    const std::pair<const char*, const char*> parents[] = {
        {"Dallas", "Texas"},
        {"Texas", "United States"},
        {"Springfield", "United States"},
        {"District of Columbia", "United States"},
        {"Germany", nullptr},
        {"United States", nullptr},
    };
    for (const auto& [child, parent] : parents) {
        SCOPED_TRACE(child);
        EXPECT_EQ(picker_->parentRow(rowTitled(child)), parent ? rowTitled(parent) : -1);
    }
}

// Enter in the search field does not wait for the debounce: the text typed so
// far is searched and its first result chosen.
TEST_F(LocationPickerControllerTest, EnterChoosesTheFirstResultOfWhatWasTyped) {
    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->setSearchText("dal");
    picker_->chooseFirst();
    ASSERT_EQ(finished.size(), 1);
    const LocationTarget answer = answerOf(finished.first());
    EXPECT_EQ(answer.country.countryCode, "US");
    EXPECT_EQ(answer.stateName(), "Texas");
    EXPECT_EQ(answer.cityName(), "Dallas");
    EXPECT_EQ(picker_->appliedQuery(), "dal");
}

TEST_F(LocationPickerControllerTest, EnterWithoutResultsChoosesNothing) {
    QSignalSpy finished(picker_.get(), &LocationPickerController::finished);
    picker_->setSearchText("zzz");
    picker_->chooseFirst();
    EXPECT_TRUE(picker_->hasNoResults());
    EXPECT_EQ(finished.size(), 0);
}

} // namespace
} // namespace velmora
