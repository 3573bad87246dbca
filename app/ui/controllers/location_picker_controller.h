#pragma once

#include "config/timing.h"
#include "models/location.h"
#include "models/saved_location.h"
#include "ui/controllers/location_picker_rows.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppProvider;

// The location picker: the search field with its debounce, the browse list of
// favourites and countries, the search results, expansion and stars. It answers
// once, through `finished`, with a LocationTarget, or with nothing when closed.
class LocationPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the search field holds, exactly as typed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // The trimmed text the list is built from; empty for the browse list.
    Q_PROPERTY(QString appliedQuery READ appliedQuery NOTIFY appliedQueryChanged)
    // No catalogue yet: the picker shows a spinner only.
    Q_PROPERTY(bool isCatalogueEmpty READ isCatalogueEmpty NOTIFY catalogueChanged)
    // A search found nothing.
    Q_PROPERTY(bool hasNoResults READ hasNoResults NOTIFY appliedQueryChanged)
    // The lines of the list.
    Q_PROPERTY(velmora::LocationPickerRows* rows READ rowsModel CONSTANT)

public:
    // Reads the residential holder of the current app context.
    explicit LocationPickerController(QObject* parent = nullptr);
    LocationPickerController(AppProvider* provider, Timing timing, QObject* parent = nullptr);
    ~LocationPickerController() override;

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QString appliedQuery() const { return appliedQuery_; }
    bool isCatalogueEmpty() const { return shownLocations_->isEmpty(); }
    bool hasNoResults() const { return !appliedQuery_.isEmpty() && resultsEmpty_; }
    LocationPickerRows* rowsModel() { return &rows_; }
    const LocationPickerRows& rows() const { return rows_; }
    // How often a query has been applied since the picker opened.
    int appliedQueryCount() const { return appliedQueryCount_; }

    Q_INVOKABLE void clearSearch();
    // Opens or shuts a country card, region row or region card.
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void toggleFavorite(int row);
    // A tap on a line: closes with its location (a favourite is resolved first).
    Q_INVOKABLE void choose(int row);
    // The close button or a tap outside: closes without an answer.
    Q_INVOKABLE void dismiss();
    // Enter in the search field: the text typed so far is searched at once, and
    // the first line that can be chosen is.
    Q_INVOKABLE void chooseFirst();
    // Keyboard moves through the list: the next line that can be chosen from
    // `row` (-1 for the first) in the direction of `step`, and the line a line is
    // listed under; -1 when there is none.
    Q_INVOKABLE int nextChoosableRow(int row, int step) const {
        return rows_.nextChoosable(row, step);
    }
    Q_INVOKABLE int parentRow(int row) const { return rows_.parentOf(row); }

    // Region keys inside country cards: the country code, "|", the region's code
    // in lower case, or its name when it has no code.
    static QString stateKey(const QString& countryCode, const QString& regionCode,
                            const QString& regionName);

Q_SIGNALS:
    void searchTextChanged();
    void appliedQueryChanged();
    void catalogueChanged();
    // The picker's answer: a LocationTarget, or an invalid value for none.
    void finished(const QVariant& answer);

private:
    void applyQuery();
    void followProvider();
    void rebuild();
    QList<PickerRow> browseRows() const;
    QList<PickerRow> favoriteRows() const;
    QList<PickerRow> searchRows();
    QList<PickerRow> childRows(const PickerRow& row) const;
    using Index = LocationTree::Index;
    QList<PickerRow> countryChildren(Index country, int depth) const;
    QList<PickerRow> regionCities(Index region, int depth, bool indented) const;
    // How many lines below `row` belong to it.
    int childCount(int row) const;
    void refreshFavoritesSection();
    bool isStarred(const PickerRow& row) const;
    bool isExpanded(const PickerRow& row) const;
    QCoro::Task<> doToggleFavorite(PickerRow row);
    QCoro::Task<> doChooseFavorite(FavoriteLocation favorite);
    void finish(const QVariant& answer);

    QPointer<AppProvider> provider_;
    Timing timing_;
    QTimer debounce_;
    QString searchText_;
    QString appliedQuery_;
    int appliedQueryCount_ = 0;
    bool resultsEmpty_ = false;
    bool finished_ = false;
    QSet<QString> expandedCountries_;
    QSet<QString> expandedRegions_;
    std::shared_ptr<const LocationTree> shownLocations_ = LocationTree::empty();
    QList<FavoriteLocation> shownFavorites_;
    LocationPickerRows rows_;
};

} // namespace velmora
