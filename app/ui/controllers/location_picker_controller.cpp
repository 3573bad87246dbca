#include "ui/controllers/location_picker_controller.h"

#include "providers/app_provider.h"
#include "services/location_search.h"
#include "ui/app_context.h"

namespace velmora {

namespace {

const QString kFavoritesLabel = QStringLiteral("Favorites");
const QString kAllLocationsLabel = QStringLiteral("All locations");

PickerRow labelRow(const QString& label) {
    PickerRow row;
    row.label = label;
    return row;
}

PickerRow countryRow(const LocationCountry& country) {
    PickerRow row;
    row.kind = PickerRow::Kind::Country;
    row.country = country;
    row.card = true;
    if (!country.states.isEmpty() || !country.cities.isEmpty()) {
        row.expandKey = country.code;
    }
    return row;
}

PickerRow regionRow(const LocationCountry& country, const LocationItem& region, QString key,
                    int depth, bool card) {
    PickerRow row;
    row.kind = PickerRow::Kind::Region;
    row.country = country;
    row.region = region;
    row.depth = depth;
    row.card = card;
    if (!region.cities.isEmpty()) {
        row.expandKey = std::move(key);
    }
    return row;
}

PickerRow cityRow(const LocationCountry& country, const std::optional<LocationItem>& region,
                  const LocationItem& city, PickerRow::CityPlace place, int depth) {
    PickerRow row;
    row.kind = PickerRow::Kind::City;
    row.country = country;
    row.region = region;
    row.city = city;
    row.cityPlace = place;
    row.depth = depth;
    return row;
}

std::optional<QString> nameOf(const std::optional<LocationItem>& item) {
    return item ? std::optional(item->name) : std::nullopt;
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
        shownLocations_ = provider_->locations();
        connect(provider_, &AppProvider::changed, this, &LocationPickerController::followProvider);
    }
    rebuild();
}

LocationPickerController::~LocationPickerController() = default;

QString LocationPickerController::stateKey(const LocationCountry& country,
                                           const LocationItem& region) {
    const QString code = region.code.trimmed();
    return country.code.toUpper() + u'|' + (code.isEmpty() ? region.name : region.code).toLower();
}

void LocationPickerController::setSearchText(const QString& text) {
    if (text != searchText_) {
        searchText_ = text;
        Q_EMIT searchTextChanged();
    }
    debounce_.start();
}

void LocationPickerController::applyQuery() {
    appliedQuery_ = searchText_.trimmed();
    ++appliedQueryCount_;
    rebuild();
    Q_EMIT appliedQueryChanged();
}

void LocationPickerController::clearSearch() {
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
    if (!provider_->isInstalledCatalogue(shownLocations_)) {
        shownLocations_ = provider_->locations();
        rebuild();
        Q_EMIT catalogueChanged();
        Q_EMIT appliedQueryChanged();
        return;
    }
    if (provider_->favoriteLocations() != shownFavorites_) {
        refreshFavoritesSection();
    }
}

void LocationPickerController::rebuild() {
    shownFavorites_ = provider_ ? provider_->favoriteLocations() : QList<FavoriteLocation>();
    resultsEmpty_ = false;
    if (shownLocations_.isEmpty()) {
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
    for (const LocationCountry& country : shownLocations_) {
        rows.append(countryRow(country));
        if (expandedCountries_.contains(country.code)) {
            rows.append(countryChildren(country, 1));
        }
    }
    return rows;
}

QList<PickerRow> LocationPickerController::searchRows() {
    // The holder prepares the index of every catalogue it installs; the shown list
    // shares its data, so the search walks that index.
    const LocationSearchResults results = searchLocations(shownLocations_, appliedQuery_);
    resultsEmpty_ = results.isEmpty();
    QList<PickerRow> rows;
    if (!results.countries.isEmpty()) {
        rows.append(labelRow(QStringLiteral("Countries")));
        for (const LocationCountry& country : results.countries) {
            rows.append(countryRow(country));
            if (expandedCountries_.contains(country.code)) {
                rows.append(countryChildren(country, 1));
            }
        }
    }
    if (!results.states.isEmpty()) {
        rows.append(labelRow(QStringLiteral("States")));
        for (const LocationStateMatch& match : results.states) {
            rows.append(regionRow(match.country, match.state, match.key(), 0, true));
            if (expandedRegions_.contains(match.key())) {
                rows.append(regionCities(match.country, match.state, 1, false));
            }
        }
    }
    if (!results.cities.isEmpty()) {
        rows.append(labelRow(QStringLiteral("Cities")));
        for (const LocationCityMatch& match : results.cities) {
            PickerRow row = cityRow(match.country, match.state, match.city,
                                    PickerRow::CityPlace::FoundBySearch, 0);
            row.card = true;
            rows.append(row);
        }
    }
    return rows;
}

// A country with regions lists only its regions; its own city list shows only
// when it has none.
QList<PickerRow> LocationPickerController::countryChildren(const LocationCountry& country,
                                                           int depth) const {
    QList<PickerRow> rows;
    if (!country.states.isEmpty()) {
        for (const LocationItem& region : country.states) {
            const QString key = stateKey(country, region);
            rows.append(regionRow(country, region, key, depth, false));
            if (!region.cities.isEmpty() && expandedRegions_.contains(key)) {
                rows.append(regionCities(country, region, depth + 1, true));
            }
        }
        return rows;
    }
    rows.reserve(country.cities.size());
    for (const LocationItem& city : country.cities) {
        rows.append(cityRow(country, std::nullopt, city, PickerRow::CityPlace::OfCountry, depth));
    }
    return rows;
}

QList<PickerRow> LocationPickerController::regionCities(const LocationCountry& country,
                                                        const LocationItem& region, int depth,
                                                        bool indented) const {
    QList<PickerRow> rows;
    rows.reserve(region.cities.size());
    for (const LocationItem& city : region.cities) {
        PickerRow row = cityRow(country, region, city, PickerRow::CityPlace::UnderRegion, depth);
        row.indented = indented;
        rows.append(row);
    }
    return rows;
}

QList<PickerRow> LocationPickerController::childRows(const PickerRow& row) const {
    if (row.kind == PickerRow::Kind::Country) {
        return countryChildren(row.country, row.depth + 1);
    }
    return regionCities(row.country, *row.region, row.depth + 1, !row.card);
}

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
    const PickerRow toggled = *line;
    QSet<QString>& expanded =
        toggled.kind == PickerRow::Kind::Country ? expandedCountries_ : expandedRegions_;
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
    if (sameKey > 1) {
        rebuild();
        return;
    }
    if (opening) {
        rows_.insert(row + 1, childRows(toggled));
    } else {
        rows_.remove(row + 1, childCount(row));
    }
    rows_.refreshExpanded(row);
}

void LocationPickerController::refreshFavoritesSection() {
    const QList<FavoriteLocation> previous = shownFavorites_;
    shownFavorites_ = provider_->favoriteLocations();
    if (appliedQuery_.isEmpty() && !shownLocations_.isEmpty()) {
        const int shown = previous.isEmpty() ? 0 : static_cast<int>(previous.size()) + 1;
        rows_.remove(0, shown);
        rows_.insert(0, favoriteRows());
    }
    rows_.refreshMarks();
}

bool LocationPickerController::isStarred(const PickerRow& row) const {
    if (row.kind == PickerRow::Kind::Favorite) {
        return true;
    }
    return provider_ &&
           provider_->isFavorite(row.country.code, nameOf(row.region), nameOf(row.city));
}

bool LocationPickerController::isExpanded(const PickerRow& row) const {
    const QSet<QString>& expanded =
        row.kind == PickerRow::Kind::Country ? expandedCountries_ : expandedRegions_;
    return expanded.contains(row.expandKey);
}

void LocationPickerController::toggleFavorite(int row) {
    if (const PickerRow* line = rows_.at(row); line && line->kind != PickerRow::Kind::Label) {
        doToggleFavorite(*line);
    }
}

QCoro::Task<> LocationPickerController::doToggleFavorite(PickerRow row) {
    QPointer<AppProvider> provider = provider_;
    if (!provider) {
        co_return;
    }
    if (row.kind == PickerRow::Kind::Favorite) {
        co_await provider->removeFavorite(*row.favorite);
        co_return;
    }
    const LocationTarget target = row.target();
    co_await provider->toggleFavorite(target.country, target.state, target.city);
}

void LocationPickerController::choose(int row) {
    const PickerRow* line = rows_.at(row);
    if (!line || finished_) {
        return;
    }
    switch (line->kind) {
    case PickerRow::Kind::Label:
        return;
    case PickerRow::Kind::Favorite:
        doChooseFavorite(*line->favorite);
        return;
    default:
        finish(QVariant::fromValue(line->target()));
    }
}

QCoro::Task<> LocationPickerController::doChooseFavorite(FavoriteLocation favorite) {
    QPointer<LocationPickerController> self = this;
    QPointer<AppProvider> provider = provider_;
    if (!provider) {
        co_return;
    }
    co_await provider->selectFavorite(favorite);
    if (!self || !provider || finished_) {
        co_return;
    }
    if (const auto& country = provider->selectedCountry()) {
        finish(QVariant::fromValue(
            LocationTarget{*country, provider->selectedState(), provider->selectedCity()}));
    }
}

void LocationPickerController::dismiss() {
    finish({});
}

void LocationPickerController::finish(const QVariant& answer) {
    if (finished_) {
        return;
    }
    finished_ = true;
    debounce_.stop();
    Q_EMIT finished(answer);
}

} // namespace velmora
