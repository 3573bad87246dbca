/*
 * Holds the picker's flat list of PickerRow values and serves them to QML as a list model. Each
 * role is computed on demand from the row and its shared tree, and the star and expansion marks
 * come from two callbacks supplied by the controller. The controller edits the list through reset,
 * insert and remove, which keep the model's begin and end notifications paired. It then signals
 * changed marks through refreshMarks and refreshExpanded.
 */
#include "ui/controllers/location_picker_rows.h"

#include "ui/texts/picker_texts.h"
#include "ui/texts/text_format.h"

namespace velmora {

namespace {

LocationNames namesOf(const FavoriteLocation& favorite) {
    return {favorite.countryName, favorite.state, favorite.city};
}

// These strings are the values QML reads through the kind role.
QString kindName(PickerRow::Kind kind) {
    switch (kind) {
    case PickerRow::Kind::Label:
        return QStringLiteral("label");
    case PickerRow::Kind::Favorite:
        return QStringLiteral("favorite");
    case PickerRow::Kind::Country:
        return QStringLiteral("country");
    case PickerRow::Kind::Region:
        return QStringLiteral("region");
    case PickerRow::Kind::City:
        return QStringLiteral("city");
    }
    return {};
}

// The subtitle depends on how the city was reached. Under a region it reads "region, country";
// directly under a country the text helper builds it from the country and the city's parent; as a
// search match it is built from the state and the country.
QString citySubtitle(const PickerRow& row) {
    const LocationTree& tree = *row.tree;
    switch (row.cityPlace) {
    case PickerRow::CityPlace::UnderRegion:
        return tree.regionName(row.region) + QStringLiteral(", ") + tree.countryName(row.country);
    case PickerRow::CityPlace::OfCountry:
        return countryCitySubtitle(tree.countryName(row.country), tree.countryCode(row.country),
                                   tree.cityParentName(row.city));
    case PickerRow::CityPlace::FoundBySearch:
        return cityMatchSubtitle(tree.stateNameOfCity(row.city), tree.countryName(row.country));
    }
    return {};
}

QString title(const PickerRow& row) {
    switch (row.kind) {
    case PickerRow::Kind::Label:
        // Section headers are stored in mixed case and upper-cased only here.
        return row.label.toUpper();
    case PickerRow::Kind::Favorite:
        return favoriteTitle(namesOf(*row.favorite));
    case PickerRow::Kind::Country:
        return row.tree->countryName(row.country);
    case PickerRow::Kind::Region:
        return row.tree->regionName(row.region);
    case PickerRow::Kind::City:
        return row.tree->cityName(row.city);
    }
    return {};
}

QString subtitle(const PickerRow& row) {
    switch (row.kind) {
    case PickerRow::Kind::Label:
        return {};
    case PickerRow::Kind::Favorite:
        return row.favorite->locationLabel();
    case PickerRow::Kind::Country:
        return row.tree->countryCode(row.country);
    case PickerRow::Kind::Region:
        return row.tree->countryName(row.country);
    case PickerRow::Kind::City:
        return citySubtitle(row);
    }
    return {};
}

// The name that follows a row's title where the row is named with its place:
// a region's country, a city's region (or country), the next wider level a
// favourite names. Countries and labels have none.
QString parentName(const PickerRow& row) {
    switch (row.kind) {
    case PickerRow::Kind::Label:
    case PickerRow::Kind::Country:
        return {};
    case PickerRow::Kind::Favorite:
        return favoriteParentName(namesOf(*row.favorite));
    case PickerRow::Kind::Region:
        return row.tree->countryName(row.country);
    case PickerRow::Kind::City:
        break;
    }
    const LocationTree& tree = *row.tree;
    switch (row.cityPlace) {
    case PickerRow::CityPlace::UnderRegion:
        return tree.regionName(row.region);
    case PickerRow::CityPlace::OfCountry:
        // For example, a city with a parent name uses that name; without one, the country's name
        // is used.
        return tree.cityParentName(row.city).value_or(tree.countryName(row.country));
    case PickerRow::CityPlace::FoundBySearch: {
        const QString state = tree.stateNameOfCity(row.city);
        // A blank or whitespace-only state falls back to the country name.
        return state.trimmed().isEmpty() ? tree.countryName(row.country) : state;
    }
    }
    return {};
}

QString flagCode(const PickerRow& row) {
    if (row.kind == PickerRow::Kind::Favorite) {
        return row.favorite->countryCode;
    }
    // Only cards and favourites show a flag; rows inside an expanded card show none.
    return row.card ? row.tree->countryCode(row.country) : QString();
}

QString iconName(const PickerRow& row) {
    switch (row.kind) {
    case PickerRow::Kind::Region:
        return QStringLiteral("map");
    case PickerRow::Kind::City:
        return QStringLiteral("location_city");
    default:
        return QStringLiteral("place");
    }
}

} // namespace

LocationTarget PickerRow::target() const {
    // The country is always set. State and city stay nullopt when their index is kNone.
    LocationTarget target{tree->countryOption(country), std::nullopt, std::nullopt};
    if (region != kNone) {
        target.state = tree->region(region);
    }
    if (city != kNone) {
        target.city = tree->city(city);
    }
    return target;
}

LocationPickerRows::LocationPickerRows(RowTest isStarred, RowTest isExpanded, QObject* parent)
    : QAbstractListModel(parent)
    , isStarred_(std::move(isStarred))
    , isExpanded_(std::move(isExpanded)) {}

int LocationPickerRows::rowCount(const QModelIndex& parent) const {
    // The model is a flat list, so only the invalid root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LocationPickerRows::data(const QModelIndex& index, int role) const {
    // An out-of-range index gives an invalid QVariant for every role.
    const PickerRow* row = at(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case KindRole:
        return kindName(row->kind);
    case Qt::DisplayRole:
    case TitleRole:
        return title(*row);
    case SubtitleRole:
        return subtitle(*row);
    case FlagCodeRole:
        return flagCode(*row);
    case IconRole:
        return iconName(*row);
    case DepthRole:
        return row->depth;
    case IndentedRole:
        return row->indented;
    case CardRole:
        // Favourites are always drawn as cards, whatever their card flag says.
        return row->card || row->kind == PickerRow::Kind::Favorite;
    case ExpandableRole:
        return row->expandable();
    case ExpandedRole:
        return row->expandable() && isExpanded_(*row);
    case StarredRole:
        // Labels are never starred, and for them the callback is not called.
        return row->kind != PickerRow::Kind::Label && isStarred_(*row);
    case StarLabelRole:
        // The accessible name describes the action a tap would perform (add or remove), naming the
        // row by its title and parent name.
        return row->kind == PickerRow::Kind::Label
                   ? QString()
                   : locationActionName(isStarred_(*row) ? LocationAction::RemoveFavorite
                                                         : LocationAction::AddFavorite,
                                        title(*row), parentName(*row));
    case ExpandLabelRole:
        return !row->expandable() ? QString()
                                  : locationActionName(isExpanded_(*row) ? LocationAction::Collapse
                                                                         : LocationAction::Expand,
                                                       title(*row), parentName(*row));
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationPickerRows::roleNames() const {
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {FlagCodeRole, "flagCode"},
            {IconRole, "iconName"},
            {DepthRole, "depth"},
            {IndentedRole, "indented"},
            {CardRole, "card"},
            {ExpandableRole, "expandable"},
            {ExpandedRole, "expanded"},
            {StarredRole, "starred"},
            {StarLabelRole, "starLabel"},
            {ExpandLabelRole, "expandLabel"}};
}

const PickerRow* LocationPickerRows::at(int row) const {
    // The pointer stays valid only until rows_ is next changed.
    return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr;
}

int LocationPickerRows::nextChoosable(int row, int step) const {
    // The walk goes in the step direction and skips labels. For example, with rows [label,
    // favourite, label, country], nextChoosable(-1, 1) returns 1, and nextChoosable(3, -1) skips
    // row 2 and returns 1.
    for (int next = row + step; at(next); next += step) {
        if (rows_[next].kind != PickerRow::Kind::Label) {
            return next;
        }
    }
    return -1;
}

// The rows listed under a header are the deeper ones that follow it.
int LocationPickerRows::parentOf(int row) const {
    const PickerRow* line = at(row);
    if (!line) {
        return -1;
    }
    // The nearest earlier row that is shallower and not a label is the parent. Labels such as
    // "Other cities" sit at a child depth and are skipped. A depth-0 row has nothing shallower
    // above it, so it gets -1.
    for (int above = row - 1; above >= 0; --above) {
        const PickerRow& candidate = rows_[above];
        if (candidate.depth < line->depth && candidate.kind != PickerRow::Kind::Label) {
            return above;
        }
    }
    return -1;
}

void LocationPickerRows::reset(QList<PickerRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LocationPickerRows::insert(int first, const QList<PickerRow>& rows) {
    if (rows.isEmpty()) {
        return;
    }
    // Default rows are inserted first and then overwritten, so the whole block lands at first in
    // one step between the notifications.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(first, rows.size(), PickerRow{});
    std::copy(rows.begin(), rows.end(), rows_.begin() + first);
    endInsertRows();
}

void LocationPickerRows::remove(int first, int count) {
    if (count <= 0) {
        return;
    }
    // Callers pass a range that lies within rows_; a count of zero or less does nothing.
    beginRemoveRows({}, first, first + count - 1);
    rows_.remove(first, count);
    endRemoveRows();
}

void LocationPickerRows::refreshMarks() {
    if (!rows_.isEmpty()) {
        // Every row is refreshed, because one favourite change can affect stars anywhere in the
        // list.
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                           {StarredRole, ExpandedRole, StarLabelRole, ExpandLabelRole});
    }
}

void LocationPickerRows::refreshExpanded(int row) {
    // Only the toggled row's arrow and expand label change.
    Q_EMIT dataChanged(index(row), index(row), {ExpandedRole, ExpandLabelRole});
}

} // namespace velmora
