/*
 * Builds and edits the flat row list behind the location picker. Edits to the search text restart
 * a single-shot debounce, and applyQuery then rebuilds either the browse list (favourites, then
 * every country) or the search results. Expanding a row inserts its children in place, and
 * collapsing removes them; the expanded keys live in two sets that survive rebuilds. The
 * provider's changed signal either rebuilds everything (new tree) or patches only the favourites
 * section. choose, chooseFirst and dismiss all end in finish, which emits finished at most once.
 */
#include "ui/controllers/location_picker_controller.h"

#include "providers/app_provider.h"
#include "services/location_search.h"
#include "ui/app_context.h"

namespace velmora {

namespace {

// Section headers; labels are upper-cased only when displayed.
const QString kFavoritesLabel = QStringLiteral("Favorites");
const QString kAllLocationsLabel = QStringLiteral("All locations");
const QString kOtherCitiesLabel = QStringLiteral("Other cities");

using Index = LocationTree::Index;
using Tree = std::shared_ptr<const LocationTree>;

PickerRow labelRow(const QString& label, int depth = 0) {
    PickerRow row;
    row.label = label;
    row.depth = depth;
    return row;
}

// A country expands only when the tree reports places under it. Its expand key is the country
// code, the same value browseRows and searchRows look up in expandedCountries_.
PickerRow countryRow(const Tree& tree, Index country) {
    PickerRow row;
    row.kind = PickerRow::Kind::Country;
    row.tree = tree;
    row.country = country;
    row.card = true;
    if (tree->hasPlaces(country)) {
        row.expandKey = tree->countryCode(country);
    }
    return row;
}

// A region gets the caller's key only if it has cities; otherwise expandKey stays empty and the
// row cannot be opened. The browse list passes a stateKey, and the search list passes the tree's
// regionKey.
PickerRow regionRow(const Tree& tree, Index region, QString key, int depth, bool card) {
    PickerRow row;
    row.kind = PickerRow::Kind::Region;
    row.tree = tree;
    row.country = tree->countryOfRegion(region);
    row.region = region;
    row.depth = depth;
    row.card = card;
    if (const auto [first, end] = tree->citiesOfRegion(region); first != end) {
        row.expandKey = std::move(key);
    }
    return row;
}

// Cities never get an expandKey, so they never expand. The place decides which subtitle and parent
// name the model shows.
PickerRow cityRow(const Tree& tree, Index region, Index city, PickerRow::CityPlace place,
                  int depth) {
    PickerRow row;
    row.kind = PickerRow::Kind::City;
    row.tree = tree;
    row.country = tree->countryOfCity(city);
    row.region = region;
    row.city = city;
    row.cityPlace = place;
    row.depth = depth;
    return row;
}

// Turns a missing index (kNone) into nullopt, so isFavorite can be asked about a country or region
// alone.
std::optional<QString> nameOf(const PickerRow& row, Index place, bool city) {
    if (place == PickerRow::kNone) {
        return std::nullopt;
    }
    return city ? row.tree->cityName(place) : row.tree->regionName(place);
}

} // namespace

LocationPickerController::LocationPickerController(QObject* parent)
    : LocationPickerController(AppContext::current() ? AppContext::current()->app() : nullptr,
                               AppContext::current() ? AppContext::current()->timing() : Timing{},
                               parent) {}

LocationPickerController::LocationPickerController(AppProvider* provider, Timing timing,
                                                   QObject* parent)
    : QObject(parent)
    , provider_(provider)
    , timing_(timing)
    , rows_([this](const PickerRow& row) { return isStarred(row); },
            [this](const PickerRow& row) { return isExpanded(row); }) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(timing_.searchDebounce);
    connect(&debounce_, &QTimer::timeout, this, &LocationPickerController::applyQuery);
    if (provider_) {
        // The tree is compared by pointer in followProvider, so it is kept here rather than read
        // on each rebuild.
        shownLocations_ = provider_->locationTree();
        connect(provider_, &AppProvider::changed, this, &LocationPickerController::followProvider);
    }
    rebuild();
}

LocationPickerController::~LocationPickerController() = default;

QString LocationPickerController::stateKey(const QString& countryCode, const QString& regionCode,
                                           const QString& regionName) {
    // For example, ("us", "CA", "California") gives "US|ca". ("us", "  ", "California") gives
    // "US|california", because the code is blank after trimming.
    const QString code = regionCode.trimmed();
    return countryCode.toUpper() + u'|' + (code.isEmpty() ? regionName : regionCode).toLower();
}

void LocationPickerController::setSearchText(const QString& text) {
    if (text != searchText_) {
        searchText_ = text;
        Q_EMIT searchTextChanged();
    }
    // The timer restarts even when the text is unchanged, so each edit pushes the search back by
    // the full searchDebounce interval.
    debounce_.start();
}

void LocationPickerController::applyQuery() {
    appliedQuery_ = searchText_.trimmed();
    // This counts every applied query, including repeats of the same text.
    ++appliedQueryCount_;
    rebuild();
    Q_EMIT appliedQueryChanged();
}

void LocationPickerController::clearSearch() {
    // A pending debounce is stopped so the old text cannot be applied after the clear. The empty
    // query then takes effect at once.
    debounce_.stop();
    if (!searchText_.isEmpty()) {
        searchText_.clear();
        Q_EMIT searchTextChanged();
    }
    appliedQuery_.clear();
    rebuild();
    Q_EMIT appliedQueryChanged();
}

void LocationPickerController::followProvider() {
    // A different tree pointer means a new catalogue, so the whole list is rebuilt. That rebuild
    // also rereads the favourites.
    if (provider_->locationTree() != shownLocations_) {
        shownLocations_ = provider_->locationTree();
        rebuild();
        Q_EMIT catalogueChanged();
        Q_EMIT appliedQueryChanged();
        return;
    }
    // With the same tree, only a change in favourites (compared by value) matters. Patching just
    // that section avoids resetting the model.
    if (provider_->favoriteLocations() != shownFavorites_) {
        refreshFavoritesSection();
    }
}

void LocationPickerController::rebuild() {
    // This snapshot lets followProvider detect later changes. It also tells
    // refreshFavoritesSection how many rows the section occupies.
    shownFavorites_ = provider_ ? provider_->favoriteLocations() : QList<FavoriteLocation>();
    // Only searchRows sets this flag again, so the browse list never reports "no results".
    resultsEmpty_ = false;
    if (shownLocations_->isEmpty()) {
        rows_.reset({});
    } else if (appliedQuery_.isEmpty()) {
        rows_.reset(browseRows());
    } else {
        rows_.reset(searchRows());
    }
}

QList<PickerRow> LocationPickerController::favoriteRows() const {
    QList<PickerRow> rows;
    if (shownFavorites_.isEmpty()) {
        return rows;
    }
    // The section is one header plus one row per favourite. refreshFavoritesSection relies on
    // exactly that count.
    rows.append(labelRow(kFavoritesLabel));
    for (const FavoriteLocation& favorite : shownFavorites_) {
        PickerRow row;
        row.kind = PickerRow::Kind::Favorite;
        row.favorite = favorite;
        rows.append(row);
    }
    return rows;
}

QList<PickerRow> LocationPickerController::browseRows() const {
    QList<PickerRow> rows = favoriteRows();
    rows.append(labelRow(kAllLocationsLabel));
    const Tree& tree = shownLocations_;
    for (Index country = 0; country < tree->countryCount(); ++country) {
        rows.append(countryRow(tree, country));
        // Expansion is looked up by country code, so an open country stays open across rebuilds
        // and new searches.
        if (expandedCountries_.contains(tree->countryCode(country))) {
            rows.append(countryChildren(country, 1));
        }
    }
    return rows;
}

QList<PickerRow> LocationPickerController::searchRows() {
    const LocationSearchResults results = searchLocations(shownLocations_, appliedQuery_);
    const Tree& tree = results.tree;
    // The flag is taken from the search itself, not from the row count, because label rows are
    // always added.
    resultsEmpty_ = results.isEmpty();
    QList<PickerRow> rows;
    if (!results.countries.isEmpty()) {
        rows.append(labelRow(QStringLiteral("Countries")));
        for (const Index country : results.countries) {
            rows.append(countryRow(tree, country));
            if (expandedCountries_.contains(tree->countryCode(country))) {
                rows.append(countryChildren(country, 1));
            }
        }
    }
    if (!results.states.isEmpty()) {
        rows.append(labelRow(QStringLiteral("States")));
        for (const Index region : results.states) {
            // Regions found by search are top-level cards. Their cities come out not indented
            // because they sit directly under a card.
            const QString key = tree->regionKey(region);
            rows.append(regionRow(tree, region, key, 0, true));
            if (expandedRegions_.contains(key)) {
                rows.append(regionCities(region, 1, false));
            }
        }
    }
    if (!results.cities.isEmpty()) {
        rows.append(labelRow(QStringLiteral("Cities")));
        for (const Index city : results.cities) {
            PickerRow row = cityRow(tree, tree->regionOfCity(city), city,
                                    PickerRow::CityPlace::FoundBySearch, 0);
            // Matched cities are shown as cards on their own, with their region kept so target()
            // can name it.
            row.card = true;
            rows.append(row);
        }
    }
    return rows;
}

// A country lists its regions, then its own cities; under a country with regions
// those come last, as a group of their own, without the ones its regions list.
QList<PickerRow> LocationPickerController::countryChildren(Index country, int depth) const {
    const Tree& tree = shownLocations_;
    QList<PickerRow> rows;
    // A country's regions are a contiguous index range [firstRegion, endRegion).
    const auto [firstRegion, endRegion] = tree->regionsOf(country);
    const QString countryCode = tree->countryCode(country);
    for (Index region = firstRegion; region < endRegion; ++region) {
        const QString key =
            stateKey(countryCode, tree->regionCode(region), tree->regionName(region));
        rows.append(regionRow(tree, region, key, depth, false));
        // rows.last() is the region just appended, so only a region that can expand and whose key
        // is stored gets its cities listed.
        if (rows.last().expandable() && expandedRegions_.contains(key)) {
            rows.append(regionCities(region, depth + 1, true));
        }
    }
    const auto [firstCity, endCity] = tree->directCitiesOf(country);
    QList<PickerRow> cities;
    for (Index city = firstCity; city < endCity; ++city) {
        // Cities already listed under one of the country's regions are skipped, so none appears
        // twice.
        if (!tree->isListedUnderItsRegion(city)) {
            cities.append(
                cityRow(tree, PickerRow::kNone, city, PickerRow::CityPlace::OfCountry, depth));
        }
    }
    // The "Other cities" header appears only when regions precede these cities. A country without
    // regions lists its cities bare, and a country whose cities all belong to regions gets no
    // header.
    if (firstRegion != endRegion && !cities.isEmpty()) {
        rows.append(labelRow(kOtherCitiesLabel, depth));
    }
    rows.append(cities);
    return rows;
}

QList<PickerRow> LocationPickerController::regionCities(Index region, int depth,
                                                        bool indented) const {
    const Tree& tree = shownLocations_;
    const auto [first, end] = tree->citiesOfRegion(region);
    QList<PickerRow> rows;
    rows.reserve(end - first);
    for (Index city = first; city < end; ++city) {
        PickerRow row = cityRow(tree, region, city, PickerRow::CityPlace::UnderRegion, depth);
        row.indented = indented;
        rows.append(row);
    }
    return rows;
}

// These children must match what a full build produces. A region inside a country (not a card)
// gets indented cities, while a region card from search does not. This keeps an in-place insert
// equal to a rebuild.
QList<PickerRow> LocationPickerController::childRows(const PickerRow& row) const {
    if (row.kind == PickerRow::Kind::Country) {
        return countryChildren(row.country, row.depth + 1);
    }
    return regionCities(row.region, row.depth + 1, !row.card);
}

// Counts the run of deeper rows right after row. For example, with depths 0,1,2,1,0 starting at
// row 0, next stops at 4 and the result is 4-0-1 = 3. row must be a valid index.
int LocationPickerController::childCount(int row) const {
    const QList<PickerRow>& rows = rows_.rows();
    const int depth = rows[row].depth;
    int next = row + 1;
    while (next < rows.size() && rows[next].depth > depth) {
        ++next;
    }
    return next - row - 1;
}

void LocationPickerController::toggleExpanded(int row) {
    const PickerRow* line = rows_.at(row);
    if (!line || !line->expandable()) {
        return;
    }
    // The row is copied because rebuild or insert changes rows_, and the pointer would no longer
    // refer to this row.
    const PickerRow toggled = *line;
    QSet<QString>& expanded =
        toggled.kind == PickerRow::Kind::Country ? expandedCountries_ : expandedRegions_;
    // Whether this opens or closes comes from the key set, not from what is currently listed below
    // the row.
    const bool opening = !expanded.contains(toggled.expandKey);
    if (opening) {
        expanded.insert(toggled.expandKey);
    } else {
        expanded.remove(toggled.expandKey);
    }
    // A region found by search may also be listed under its expanded country;
    // both follow the one set, so the whole list is built again then.
    const auto sameKey =
        std::count_if(rows_.rows().begin(), rows_.rows().end(), [&toggled](const PickerRow& other) {
            return other.kind == toggled.kind && other.expandKey == toggled.expandKey;
        });
    // Editing in place would update only one of the rows sharing the key, so a full rebuild keeps
    // both consistent.
    if (sameKey > 1) {
        rebuild();
        return;
    }
    if (opening) {
        rows_.insert(row + 1, childRows(toggled));
    } else {
        // The children are counted on the current rows before any are removed.
        rows_.remove(row + 1, childCount(row));
    }
    // Only the toggled row's arrow and expand label change; its children were already inserted or
    // removed.
    rows_.refreshExpanded(row);
}

void LocationPickerController::refreshFavoritesSection() {
    // The old list is kept to work out how many rows the old section covers.
    const QList<FavoriteLocation> previous = shownFavorites_;
    shownFavorites_ = provider_->favoriteLocations();
    // The favourites section exists only at the top of the browse list. The search list and an
    // empty catalogue only need their stars refreshed.
    if (appliedQuery_.isEmpty() && !shownLocations_->isEmpty()) {
        // For example, two old favourites mean a header plus two rows, so 3 rows are removed. With
        // none, no header was shown, so 0 are removed.
        const int shown = previous.isEmpty() ? 0 : static_cast<int>(previous.size()) + 1;
        rows_.remove(0, shown);
        rows_.insert(0, favoriteRows());
    }
    // Adding or removing a favourite can change the star on any country, region or city row.
    rows_.refreshMarks();
}

bool LocationPickerController::isStarred(const PickerRow& row) const {
    if (row.kind == PickerRow::Kind::Favorite) {
        return true;
    }
    // Label rows carry no tree and are never starred. Other rows pass the country code, optional
    // region and city names, and the city code when there is a city.
    return provider_ && row.tree &&
           provider_->isFavorite(row.tree->countryCode(row.country), nameOf(row, row.region, false),
                                 nameOf(row, row.city, true),
                                 row.city != PickerRow::kNone ? row.tree->cityCode(row.city)
                                                              : QString());
}

bool LocationPickerController::isExpanded(const PickerRow& row) const {
    // Countries and regions keep separate key sets, so a country code and a region key never
    // collide.
    const QSet<QString>& expanded =
        row.kind == PickerRow::Kind::Country ? expandedCountries_ : expandedRegions_;
    return expanded.contains(row.expandKey);
}

void LocationPickerController::toggleFavorite(int row) {
    // Labels cannot be starred. The coroutine is started and not awaited; the result comes back
    // through the provider's changed signal.
    if (const PickerRow* line = rows_.at(row); line && line->kind != PickerRow::Kind::Label) {
        doToggleFavorite(*line);
    }
}

QCoro::Task<> LocationPickerController::doToggleFavorite(PickerRow row) {
    // The provider is held through a QPointer so a destroyed provider ends the task instead of
    // being used.
    QPointer<AppProvider> provider = provider_;
    if (!provider) {
        co_return;
    }
    // A favourite row removes the stored favourite itself, while any other row toggles its
    // location by target.
    if (row.kind == PickerRow::Kind::Favorite) {
        co_await provider->removeFavorite(*row.favorite);
        co_return;
    }
    const LocationTarget target = row.target();
    co_await provider->toggleFavorite(target.country, target.state, target.city);
}

void LocationPickerController::choose(int row) {
    const PickerRow* line = rows_.at(row);
    // finished_ keeps the picker answering once; taps after the answer are ignored.
    if (!line || finished_) {
        return;
    }
    switch (line->kind) {
    case PickerRow::Kind::Label:
        return;
    case PickerRow::Kind::Favorite:
        // A favourite must first be selected through the provider before its location is known, so
        // it finishes asynchronously.
        doChooseFavorite(*line->favorite);
        return;
    default:
        finish(QVariant::fromValue(line->target()));
    }
}

QCoro::Task<> LocationPickerController::doChooseFavorite(FavoriteLocation favorite) {
    // Both pointers are rechecked after the await, since the picker or provider may be destroyed
    // while waiting. finished_ is rechecked because the picker may have been dismissed meanwhile.
    QPointer<LocationPickerController> self = this;
    QPointer<AppProvider> provider = provider_;
    if (!provider) {
        co_return;
    }
    co_await provider->selectFavorite(favorite);
    if (!self || !provider || finished_) {
        co_return;
    }
    // The picker finishes only if the selection left a country selected; otherwise it stays open.
    if (const auto& country = provider->selectedCountry()) {
        finish(QVariant::fromValue(
            LocationTarget{*country, provider->selectedState(), provider->selectedCity()}));
    }
}

void LocationPickerController::chooseFirst() {
    // A pending debounce is applied now, so Enter acts on the text typed so far rather than on the
    // last applied query.
    if (debounce_.isActive()) {
        debounce_.stop();
        applyQuery();
    }
    // With no choosable row this passes -1, which choose ignores because at(-1) is null.
    choose(rows_.nextChoosable(-1, 1));
}

void LocationPickerController::dismiss() {
    // An invalid QVariant is the "no answer" value.
    finish({});
}

void LocationPickerController::finish(const QVariant& answer) {
    if (finished_) {
        return;
    }
    finished_ = true;
    // The debounce is stopped so no rebuild runs after the answer.
    debounce_.stop();
    Q_EMIT finished(answer);
}

} // namespace velmora
