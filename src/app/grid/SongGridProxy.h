#pragma once
// The sort/filter model between the song table model and the grid.
//
// It gives the grid its own face of the table: the grid captions as headers, the Key column
// showing the transposed key when there is one, the chords column as a check box, the
// quality-check columns as images, read-only cells for the Key column and the read-only
// fields. It sorts by one column (ChurchSongID in natural order, texts locale-aware without
// case, other values by value) with the sort keys of each sorted column kept in a cache that
// follows the source's changes, it keeps rows of equal group values together when the grid
// is grouped, and it filters with one condition per column, compared without case. Over a
// song table model it names its collation to the table, so that the song scan makes the
// title keys while it reads and the first sort by title makes none. The quality-check images
// carry their words (qaCheckText) as tool tips.
//
// A text column is sorted by the ranks of its texts in the column's text order (TTextOrder),
// which outlives the rows: a scan again or the schedule's songs find their texts in it by
// looking them up, an edit ranks its one new text. Over a song table the orders of all text
// columns are made on the thread pool as soon as the rows are read (TColumnOrderWork), so
// that no click waits for a quarter of a million sort keys; a sort, a filter and a filter
// list read each row once and compare numbers.
//
// Columns are the source model's columns (one per song field); gridColumnOf() tells which
// grid column (design index, -1 for none) a source column is.
#include "app/grid/GridFilter.h"
#include "app/grid/TextOrder.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tunelog {

class SongTable;
class SongTableModel;
class TColumnOrderWork;

class TSongGridProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TSongGridProxy(QObject* parent = nullptr);
    ~TSongGridProxy() override;

    // The locale of text comparison (default: the application's default locale).
    void setSortLocale(const QLocale& locale);

    void setSourceModel(QAbstractItemModel* source) override;

    // Grid column (design index) of a source column, -1 when the column is not in the grid.
    int gridColumnOf(int sourceColumn) const;
    // Source column of a grid column, -1 when the source has no such field.
    int sourceColumnOf(int gridColumn) const;

    // --- sorting and grouping ---
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortedColumn() const { return m_sortColumn; }
    Qt::SortOrder sortedOrder() const { return m_sortOrder; }
    // Columns (source numbering) the rows are grouped by, outermost first; each group column
    // sorts ascending before the sort column.
    void setGroupColumns(const QList<int>& columns);
    const QList<int>& groupColumns() const { return m_groupColumns; }
    // Compares two source rows in a column the way sorting does (<0, 0, >0).
    int compareSourceRows(int leftRow, int rightRow, int column) const;
    // Compares two texts the way the column sorts its values.
    int compareTexts(int column, const QString& left, const QString& right) const;
    // The value a row is grouped by in a column: the value the grid shows (the transposed
    // key where the key column shows one), else the filter text. Rows of one group show its
    // caption's value.
    QString groupText(int sourceRow, int column) const;
    // Compares two source rows in a group column by their group values (<0, 0, >0).
    int compareGroupRows(int leftRow, int rightRow, int column) const;

    // --- filtering ---
    void setColumnFilter(int column, const TGridFilterCondition& condition);
    void clearColumnFilter(int column);
    void clearAllFilters();
    bool hasColumnFilter(int column) const { return m_filters.contains(column); }
    TGridFilterCondition columnFilter(int column) const { return m_filters.value(column); }
    const QMap<int, TGridFilterCondition>& columnFilters() const { return m_filters; }
    // The text a cell is filtered on: its value as text, "Yes"/"No" for the chords column.
    QString filterText(int sourceRow, int column) const;
    // The column's distinct filter texts over all source rows (without case; the first
    // spelling wins), in the column's sort order; blank values left out.
    QStringList filterValues(int column) const;

    // --- the grid's face ---
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    enum class CompareMode { Collated, Logical, Value };
    struct KeyCache {
        bool valid = false;
        // Collated and Logical: each row's text's id in the column's text order (m_orders).
        std::vector<qint32> ids;
        // Or, for the title over the song table's own title keys: the table's ranks of them,
        // row by row, taken as they are; the first change of a row turns them into ids.
        bool ranksFromTable = false;
        std::vector<qint32> tableRanks;
        std::vector<qint64> values; // Value (Null lowest)
    };
    CompareMode modeOf(int column) const;
    KeyCache& cacheFor(int column) const;
    void fillEntry(KeyCache& cache, int column, int row, bool append) const;
    // The EditRole value of a source cell; read from the song record itself when the source
    // is a song table whose rows show its stored records.
    QVariant sourceValue(int sourceRow, int column) const;
    QString sourceText(int sourceRow, int column) const;
    // The song table when the source is its model and the rows are its stored records (no
    // edit pending, updates not suspended); else null.
    const SongTable* storedRecordsTable() const;
    // For a pass over all `rows` of a column: the table whose records readAhead asks for
    // before they are read; null when the rows are not its stored records.
    const SongTable* tableToReadAhead(int column, int rows) const;
    // The same for a pass that reads only whether a text is known: also while a row is being
    // edited, whose stored record the row does not show (`*editRow`, else -1). The records
    // are in table order on return.
    const SongTable* tableOfPass(int column, int rows, int* editRow) const;
    static void readAhead(const SongTable* table, int row, int column);
    // Whether each source row passes every column filter, worked out in one pass over the
    // rows when the base class is about to filter them all.
    void buildAccepted() const;
    void invalidateAccepted();
    bool acceptsRow(int sourceRow) const;
    void rebuild(KeyCache& cache, int column) const;
    // Gives every row of a Collated or Logical cache the id of its text, adding the texts
    // the column's order has not seen.
    void fillIds(KeyCache& cache, int column) const;
    // The column's text order: kept, made by the thread pool's work (waiting while it is
    // being made), or new and empty. `ids`: the rows' ids when the work's still hold.
    TTextOrder& orderFor(int column, std::vector<qint32>* ids = nullptr) const;
    // The rank of a row's text in a Collated or Logical cache.
    qint32 textRank(const KeyCache& cache, const TTextOrder* order, int row) const
    {
        return cache.ranksFromTable ? cache.tableRanks[size_t(row)] : order->rank(cache.ids[size_t(row)]);
    }
    // Has the text orders that no column has yet made on the thread pool (soon, once the
    // source table's rows settle).
    void scheduleOrders();
    void startOrders();
    void dropOrders();
    // The song table whose records carry title keys of this proxy's collation, when
    // `column` is the title column of one; else null.
    const SongTable* tableWithTitleKeys(int column) const;
    int compareCached(const KeyCache& cache, int column, int left, int right) const;
    // lessThan from the column caches (groups, then the sort column in its order).
    bool lessByColumns(int leftRow, int rightRow) const;
    // The rows' ranks in the current sort: equal for rows lessThan keeps in their order,
    // so comparing ranks gives what lessByColumns gives.
    void buildSortRanks() const;
    void invalidateSortRanks();
    void invalidateCaches();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& dest, int row);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void resort();
    void refilter();

    QCollator m_collator;
    std::vector<int> m_gridOfSource;
    std::vector<int> m_sourceOfGrid;
    int m_transposedKeyColumn = -1;
    bool showsTransposedKey(int column) const;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QList<int> m_groupColumns;
    QMap<int, TGridFilterCondition> m_filters;
    mutable QHash<int, KeyCache> m_caches;
    // The text order of each Collated or Logical column (by source column), kept across
    // resets and sources; dropped with the collation.
    mutable std::unordered_map<int, TTextOrder> m_orders;
    // The work making the orders of columns that have none yet (and works before it while
    // they still rank texts they read). Its ids hold for the rows it read only while the
    // source reported no change of its rows since (m_rowsChanges, counted by the handlers).
    struct OrderWork {
        std::unique_ptr<TColumnOrderWork> work;
        quint64 rowsChangesAtStart = 0;
    };
    mutable std::vector<OrderWork> m_orderWork;
    quint64 m_rowsChanges = 0;
    QTimer m_ordersTimer;
    // A whole sort compares every row about log2(rows) times: it compares ranks made once
    // for it. A change of a row drops them (a row or two are then placed by the columns),
    // and the next whole sort makes them again.
    mutable std::vector<qint32> m_sortRanks;
    mutable bool m_sortRanksValid = false;
    mutable bool m_wholeSortDue = false;
    // Per source row, when valid: 1 when the row passes the column filters. Made when every
    // row is filtered anew (a filter change, a reset of the source); a change of some rows
    // drops it and the base class asks about those rows one by one.
    mutable std::vector<char> m_accepted;
    mutable bool m_acceptedValid = false;
    mutable bool m_wholeFilterDue = false;
    SongTableModel* m_songModel = nullptr;
    QList<QMetaObject::Connection> m_sourceConnections;
};

} // namespace tunelog
