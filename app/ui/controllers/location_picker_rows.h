#pragma once

#include "models/location.h"
#include "models/location_tree.h"
#include "models/saved_location.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// What the location picker answers: a whole country, a region or a city. The
// names read in QML are empty for the levels it leaves out.
struct LocationTarget {
    Q_GADGET
    QML_VALUE_TYPE(locationTarget)
    Q_PROPERTY(QString countryCode READ countryCode)
    Q_PROPERTY(QString stateName READ stateName)
    Q_PROPERTY(QString cityName READ cityName)

public:
    CountryOption country;
    std::optional<LocationItem> state;
    std::optional<LocationItem> city;

    QString countryCode() const { return country.countryCode; }
    QString stateName() const { return state ? state->name : QString(); }
    QString cityName() const { return city ? city->name : QString(); }
};

// One line of the picker's list. The list is flat, so that a list view builds
// only the lines on screen, however many cities an expanded country has.
struct PickerRow {
    enum class Kind { Label, Favorite, Country, Region, City };
    // How a city's subtitle names where it lies.
    enum class CityPlace { UnderRegion, OfCountry, FoundBySearch };

    using Index = LocationTree::Index;
    static constexpr Index kNone = LocationTree::kNone;

    Kind kind = Kind::Label;
    QString label;                            // section labels
    std::optional<FavoriteLocation> favorite; // favourite rows
    // Location rows: the place in the catalogue they were built from. Records are
    // built from it only for the lines on screen and for the choice.
    std::shared_ptr<const LocationTree> tree;
    Index country = kNone;
    Index region = kNone; // a region row's region; a city's region, when it has one
    Index city = kNone;
    CityPlace cityPlace = CityPlace::UnderRegion;
    int depth = 0;         // lines below a card's header have depth 1, cities of a region row 2
    bool card = false;     // drawn as a card of its own, with the country's flag
    bool indented = false; // cities under an expanded region row
    QString expandKey;     // country code or region key; empty when it cannot expand

    LocationTarget target() const;
    bool expandable() const { return !expandKey.isEmpty(); }
};

// The picker's lines for a list view. Stars and expansion marks are read through
// the callbacks, so that a favourite change only repaints them.
class LocationPickerRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by LocationPickerController.")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        FlagCodeRole,
        IconRole,
        DepthRole,
        IndentedRole,
        CardRole,
        ExpandableRole,
        ExpandedRole,
        StarredRole,
        // The names of the row's star and arrow buttons, with the place they act on.
        StarLabelRole,
        ExpandLabelRole,
    };

    using RowTest = std::function<bool(const PickerRow&)>;

    LocationPickerRows(RowTest isStarred, RowTest isExpanded, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PickerRow>& rows() const { return rows_; }
    const PickerRow* at(int row) const;
    // The next row from `row` in the direction of `step` (+1 or -1) that can be
    // chosen; -1 past either end. Section labels are passed over.
    int nextChoosable(int row, int step) const;
    // The row a row is listed under (a country for its regions, a region row for
    // its cities); -1 for a row at the top level.
    int parentOf(int row) const;

    void reset(QList<PickerRow> rows);
    void insert(int first, const QList<PickerRow>& rows);
    void remove(int first, int count);
    // Repaints the stars and the expansion marks of every line.
    void refreshMarks();
    void refreshExpanded(int row);

private:
    QList<PickerRow> rows_;
    RowTest isStarred_;
    RowTest isExpanded_;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::LocationTarget)
