#include "ui/controllers/location_picker_rows.h"

#include "ui/texts/picker_texts.h"
#include "ui/texts/text_format.h"

namespace velmora {

namespace {

LocationNames namesOf(const FavoriteLocation& favorite) {
    return {favorite.countryName, favorite.state, favorite.city};
}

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

QString cityTitle(const PickerRow& row) {
    return row.city ? row.city->name : QString();
}

QString citySubtitle(const PickerRow& row) {
    switch (row.cityPlace) {
    case PickerRow::CityPlace::UnderRegion:
        return (row.region ? row.region->name : QString()) + QStringLiteral(", ") +
               row.country.name;
    case PickerRow::CityPlace::OfCountry:
        return countryCitySubtitle(row.country, *row.city);
    case PickerRow::CityPlace::FoundBySearch:
        return cityMatchSubtitle(LocationCityMatch{row.country, row.region, *row.city});
    }
    return {};
}

QString title(const PickerRow& row) {
    switch (row.kind) {
    case PickerRow::Kind::Label:
        return row.label.toUpper();
    case PickerRow::Kind::Favorite:
        return favoriteTitle(namesOf(*row.favorite));
    case PickerRow::Kind::Country:
        return row.country.name;
    case PickerRow::Kind::Region:
        return row.region ? row.region->name : QString();
    case PickerRow::Kind::City:
        return cityTitle(row);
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
        return row.country.code;
    case PickerRow::Kind::Region:
        return row.country.name;
    case PickerRow::Kind::City:
        return citySubtitle(row);
    }
    return {};
}

QString flagCode(const PickerRow& row) {
    if (row.kind == PickerRow::Kind::Favorite) {
        return row.favorite->countryCode;
    }
    return row.card ? row.country.code : QString();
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
    return {CountryOption{country.code, country.name}, region, city};
}

LocationPickerRows::LocationPickerRows(RowTest isStarred, RowTest isExpanded, QObject* parent)
    : QAbstractListModel(parent)
    , isStarred_(std::move(isStarred))
    , isExpanded_(std::move(isExpanded)) {}

int LocationPickerRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LocationPickerRows::data(const QModelIndex& index, int role) const {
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
        return row->card || row->kind == PickerRow::Kind::Favorite;
    case ExpandableRole:
        return row->expandable();
    case ExpandedRole:
        return row->expandable() && isExpanded_(*row);
    case StarredRole:
        return row->kind != PickerRow::Kind::Label && isStarred_(*row);
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationPickerRows::roleNames() const {
    return {{KindRole, "kind"},         {TitleRole, "title"},    {SubtitleRole, "subtitle"},
            {FlagCodeRole, "flagCode"}, {IconRole, "icon"},      {DepthRole, "depth"},
            {IndentedRole, "indented"}, {CardRole, "card"},      {ExpandableRole, "expandable"},
            {ExpandedRole, "expanded"}, {StarredRole, "starred"}};
}

const PickerRow* LocationPickerRows::at(int row) const {
    return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr;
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
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(first, rows.size(), PickerRow{});
    std::copy(rows.begin(), rows.end(), rows_.begin() + first);
    endInsertRows();
}

void LocationPickerRows::remove(int first, int count) {
    if (count <= 0) {
        return;
    }
    beginRemoveRows({}, first, first + count - 1);
    rows_.remove(first, count);
    endRemoveRows();
}

void LocationPickerRows::refreshMarks() {
    if (!rows_.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                           {StarredRole, ExpandedRole});
    }
}

void LocationPickerRows::refreshExpanded(int row) {
    Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
}

} // namespace velmora
