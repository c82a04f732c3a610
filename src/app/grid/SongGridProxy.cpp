#include "app/grid/SongGridProxy.h"

#include "app/grid/ColumnOrderWork.h"
#include "app/grid/QACheckGlyphs.h"
#include "app/grid/SongGridColumns.h"
#include "foundation/DImports.h"
#include "foundation/DUtil.h"
#include "foundation/ParallelFor.h"
#include "foundation/ReleaseInBackground.h"
#include "songs/SongTable.h"
#include "songs/SongTableModel.h"

#include <QGuiApplication>
#include <QSet>
#include <algorithm>
#include <limits>

namespace tunelog {

namespace {
constexpr qint64 kNullValue = std::numeric_limits<qint64>::min();

qint64 valueKey(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return kNullValue;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toLongLong();
}

// Below this many rows a column's text order is made when first needed, on the window's
// thread, in a moment; from here on the thread pool makes it beforehand.
constexpr int kOrdersMadeAheadFrom = 10000;
// Rows a thread of a pass over the stored records takes at a time.
constexpr int kPassGrain = 8192;

// A record's value as text (what the model's value gives as text).
QString recordText(const SongRecord& record, SongField field)
{
    return isTextField(field) ? record.text(field) : record.value(field).toString();
}

QString columnName(int column)
{
    return column >= 0 && column < kSongFieldCount ? songFieldName(SongTableModel::fieldOf(column)) : QString::number(column);
}

// Tells the debug channel what ranking new texts of a column cost the window's thread.
void reportRanked(int column, const TTextOrder::Cost& before, const TTextOrder& order)
{
    const TTextOrder::Cost& now = order.cost();
    if (now.texts == before.texts)
        return;
    qCDebug(lcTunelogDebug, "grid: %s: %lld new text(s) ranked on the window's thread (%lld comparisons, %lld sort keys)",
            qUtf8Printable(columnName(column)), qlonglong(now.texts - before.texts),
            qlonglong(now.comparisons - before.comparisons), qlonglong(now.sortKeys - before.sortKeys));
}
} // namespace

TSongGridProxy::TSongGridProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
    // Titles are sorted ascending at design.
    m_sortColumn = -1;
    m_ordersTimer.setSingleShot(true);
    m_ordersTimer.setInterval(0);
    connect(&m_ordersTimer, &QTimer::timeout, this, &TSongGridProxy::startOrders);
}

TSongGridProxy::~TSongGridProxy()
{
    dropOrders();
}

void TSongGridProxy::setSortLocale(const QLocale& locale)
{
    m_collator = QCollator(locale);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (auto* songs = qobject_cast<SongTableModel*>(sourceModel()))
        songs->table().setTitleCollator(m_collator);
    dropOrders();
    invalidateCaches();
    resort();
}

void TSongGridProxy::setSourceModel(QAbstractItemModel* source)
{
    for (const auto& c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        ReleaseInBackgroundIfLarge(it->ids);
        ReleaseInBackgroundIfLarge(it->tableRanks);
        ReleaseInBackgroundIfLarge(it->values);
    }
    m_caches.clear();
    invalidateSortRanks();
    invalidateAccepted();
    m_wholeFilterDue = true;
    ++m_rowsChanges;
    m_songModel = qobject_cast<SongTableModel*>(source);

    m_gridOfSource.clear();
    m_sourceOfGrid.assign(SongGridColumnCount, -1);
    m_transposedKeyColumn = -1;
    if (source) {
        const int columns = source->columnCount();
        m_gridOfSource.assign(columns, -1);
        for (int c = 0; c < columns; ++c) {
            const auto field = songFieldByName(source->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            if (!field)
                continue;
            const int grid = songGridColumnByField(songFieldName(*field));
            if (grid >= 0) {
                m_gridOfSource[c] = grid;
                m_sourceOfGrid[grid] = c;
            }
        }
        m_transposedKeyColumn = m_sourceOfGrid[colTransposedKey];
        // Songs read from now on come with their title's key for this collation.
        if (auto* songs = qobject_cast<SongTableModel*>(source))
            songs->table().setTitleCollator(m_collator);

        // Connected before the base class connects its own handlers, so that the key cache
        // already follows a change when the base class re-sorts the changed rows.
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsInserted, this, &TSongGridProxy::onRowsInserted)
                            << connect(source, &QAbstractItemModel::rowsRemoved, this, &TSongGridProxy::onRowsRemoved)
                            << connect(source, &QAbstractItemModel::rowsMoved, this, &TSongGridProxy::onRowsMoved)
                            << connect(source, &QAbstractItemModel::dataChanged, this, &TSongGridProxy::onDataChanged)
                            << connect(source, &QAbstractItemModel::modelReset, this, &TSongGridProxy::invalidateCaches)
                            << connect(source, &QAbstractItemModel::layoutChanged, this, &TSongGridProxy::invalidateCaches);
    }
    // The base class sorts the new rows by its sort column once; another column sorts anew.
    m_wholeSortDue = true;
    QSortFilterProxyModel::setSourceModel(source);
    const int baseColumn = m_sortColumn >= 0 ? m_sortColumn : (m_groupColumns.isEmpty() ? -1 : m_groupColumns.first());
    if (baseColumn != QSortFilterProxyModel::sortColumn() || baseColumn < 0)
        resort();
    scheduleOrders();
}

int TSongGridProxy::gridColumnOf(int sourceColumn) const
{
    return sourceColumn >= 0 && sourceColumn < int(m_gridOfSource.size()) ? m_gridOfSource[sourceColumn] : -1;
}

int TSongGridProxy::sourceColumnOf(int gridColumn) const
{
    return gridColumn >= 0 && gridColumn < int(m_sourceOfGrid.size()) ? m_sourceOfGrid[gridColumn] : -1;
}

// --- comparison ----------------------------------------------------------------------------

TSongGridProxy::CompareMode TSongGridProxy::modeOf(int column) const
{
    const int grid = gridColumnOf(column);
    if (grid == colChurchSongID)
        return CompareMode::Logical;
    if (grid >= 0) {
        const TSongColumnKind kind = songGridColumns()[grid].kind;
        if (kind == TSongColumnKind::Text || kind == TSongColumnKind::Memo || kind == TSongColumnKind::Key)
            return CompareMode::Collated;
        return CompareMode::Value;
    }
    if (column >= 0 && column < kSongFieldCount && isTextField(SongField(column)))
        return CompareMode::Collated;
    return CompareMode::Value;
}

int TSongGridProxy::compareTexts(int column, const QString& left, const QString& right) const
{
    switch (modeOf(column)) {
    case CompareMode::Logical:
        return StrCmpLogical(left, right);
    case CompareMode::Collated:
        return m_collator.compare(left, right);
    case CompareMode::Value: {
        bool okL = false, okR = false;
        const qint64 l = left.trimmed().toLongLong(&okL), r = right.trimmed().toLongLong(&okR);
        if (okL && okR)
            return l < r ? -1 : (l > r ? 1 : 0);
        return m_collator.compare(left, right);
    }
    }
    return 0;
}

const SongTable* TSongGridProxy::storedRecordsTable() const
{
    if (!m_songModel)
        return nullptr;
    const SongTable& table = m_songModel->table();
    return table.state() == SongTableState::Browse && !table.controlsDisabled() ? &table : nullptr;
}

QVariant TSongGridProxy::sourceValue(int sourceRow, int column) const
{
    // What the song table model answers for the cell, without an index, a virtual call and
    // the edit check for every row of a whole pass.
    if (const SongTable* table = storedRecordsTable();
        table && column >= 0 && column < kSongFieldCount && sourceRow >= 0 && sourceRow < table->recordCount())
        return table->record(sourceRow).value(SongTableModel::fieldOf(column));
    return sourceModel()->index(sourceRow, column).data(Qt::EditRole);
}

QString TSongGridProxy::sourceText(int sourceRow, int column) const
{
    if (const SongTable* table = storedRecordsTable();
        table && column >= 0 && column < kSongFieldCount && sourceRow >= 0 && sourceRow < table->recordCount())
        return recordText(table->record(sourceRow), SongTableModel::fieldOf(column));
    return sourceValue(sourceRow, column).toString();
}

const SongTable* TSongGridProxy::tableToReadAhead(int column, int rows) const
{
    const SongTable* table = storedRecordsTable();
    return table && column >= 0 && column < kSongFieldCount && rows == table->recordCount() ? table : nullptr;
}

const SongTable* TSongGridProxy::tableOfPass(int column, int rows, int* editRow) const
{
    *editRow = -1;
    if (const SongTable* table = tableToReadAhead(column, rows)) {
        table->sortNow();
        return table;
    }
    if (!m_songModel || column < 0 || column >= kSongFieldCount)
        return nullptr;
    const SongTable& table = m_songModel->table();
    if (table.controlsDisabled() || table.state() != SongTableState::Edit || rows != table.recordCount())
        return nullptr;
    *editRow = table.editRow(); // puts the records in table order
    return &table;
}

void TSongGridProxy::readAhead(const SongTable* table, int row, int column)
{
    // The records of a large table lie far apart in memory: a pass asks for the record a
    // few dozen rows ahead, and for its text once that record has come, so that many
    // fetches are under way at once instead of one after the other.
    constexpr int kRecordAhead = 64, kTextAhead = 32;
    if (!table)
        return;
    const SongField field = SongTableModel::fieldOf(column);
    table->prefetchField(row + kRecordAhead, field, false);
    table->prefetchField(row + kTextAhead, field, true);
}

void TSongGridProxy::fillEntry(KeyCache& cache, int column, int row, bool append) const
{
    switch (modeOf(column)) {
    case CompareMode::Collated:
    case CompareMode::Logical: {
        // A text seen before keeps its id; a new one is ranked among the others.
        TTextOrder& order = orderFor(column);
        const TTextOrder::Cost before = order.cost();
        const qint32 id = order.add(sourceText(row, column), &m_collator);
        reportRanked(column, before, order);
        if (append)
            cache.ids.insert(cache.ids.begin() + row, id);
        else
            cache.ids[size_t(row)] = id;
        break;
    }
    case CompareMode::Value: {
        const qint64 value = valueKey(sourceValue(row, column));
        if (append)
            cache.values.insert(cache.values.begin() + row, value);
        else
            cache.values[size_t(row)] = value;
        break;
    }
    }
}

TTextOrder& TSongGridProxy::orderFor(int column, std::vector<qint32>* ids) const
{
    if (ids)
        ids->clear();
    if (const auto it = m_orders.find(column); it != m_orders.end())
        return it->second;
    for (OrderWork& w : m_orderWork) {
        if (!w.work->pending(column))
            continue;
        TTextOrder made;
        std::vector<qint32> madeIds;
        const bool rowsUnchanged = m_songModel && w.work->table() == &m_songModel->table()
            && w.rowsChangesAtStart == m_rowsChanges;
        if (w.work->take(column, rowsUnchanged, &made, &madeIds)) {
            qCDebug(lcTunelogDebug, "grid: %s: the order of %d text(s) made on the thread pool taken over%s",
                    qUtf8Printable(columnName(column)), int(made.size()), madeIds.empty() ? "" : " with the rows' ids");
            if (ids)
                *ids = std::move(madeIds);
            else
                ReleaseInBackgroundIfLarge(madeIds);
            return m_orders.emplace(column, std::move(made)).first->second;
        }
    }
    const auto kind = modeOf(column) == CompareMode::Logical ? TTextOrder::Kind::Natural : TTextOrder::Kind::Collated;
    return m_orders.emplace(column, TTextOrder(kind)).first->second;
}

void TSongGridProxy::fillIds(KeyCache& cache, int column) const
{
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    cache.ranksFromTable = false;
    ReleaseInBackgroundIfLarge(cache.tableRanks);
    ReleaseInBackgroundIfLarge(cache.ids);
    std::vector<qint32> made;
    TTextOrder& order = orderFor(column, &made);
    if (made.size() == size_t(rows)) {
        // Made for these very rows on the thread pool.
        cache.ids = std::move(made);
        return;
    }
    ReleaseInBackgroundIfLarge(made);
    // Each row's text looked up (over the stored records by several threads: the rows and
    // the order stay as they are meanwhile); the texts the order has not seen are then
    // ranked together.
    cache.ids.assign(size_t(rows), -1);
    int editRow = -1;
    const SongTable* stored = tableOfPass(column, rows, &editRow);
    const SongField field = stored ? SongTableModel::fieldOf(column) : SongField::Title;
    if (stored) {
        const TTextOrder& known = order;
        ParallelFor(rows, kPassGrain, [&](int begin, int end) {
            for (int r = begin; r < end; ++r) {
                readAhead(stored, r, column);
                cache.ids[size_t(r)] = known.find(recordText(stored->record(r), field));
            }
        });
        // The row being edited shows its edit: it is read below like a new text.
        if (editRow >= 0)
            cache.ids[size_t(editRow)] = -1;
    } else {
        for (int r = 0; r < rows; ++r)
            cache.ids[size_t(r)] = order.find(sourceText(r, column));
    }
    std::vector<int> newRows;
    std::vector<QString> newTexts;
    for (int r = 0; r < rows; ++r)
        if (cache.ids[size_t(r)] < 0) {
            newRows.push_back(r);
            newTexts.push_back(stored && r != editRow ? recordText(stored->record(r), field) : sourceText(r, column));
        }
    if (newTexts.empty())
        return;
    const TTextOrder::Cost before = order.cost();
    const std::vector<qint32> added = order.add(newTexts, &m_collator);
    reportRanked(column, before, order);
    for (size_t i = 0; i < newRows.size(); ++i)
        cache.ids[size_t(newRows[i])] = added[i];
    ReleaseInBackgroundIfLarge(newTexts);
}

void TSongGridProxy::rebuild(KeyCache& cache, int column) const
{
    ReleaseInBackgroundIfLarge(cache.ids);
    ReleaseInBackgroundIfLarge(cache.tableRanks);
    ReleaseInBackgroundIfLarge(cache.values);
    cache.ranksFromTable = false;
    cache.valid = true;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    switch (modeOf(column)) {
    case CompareMode::Collated:
        if (const SongTable* table = tableWithTitleKeys(column)) {
            // Right after a scan the table has ranked the keys the scan made; they are taken
            // as they are while the rows show the stored records (no edit pending, updates
            // not suspended).
            const bool shownAsStored = table->state() == SongTableState::Browse && !table->controlsDisabled()
                && rows == table->recordCount();
            if (shownAsStored && table->titleKeyRanksMade() && table->titleKeyRanks().size() == size_t(rows)) {
                cache.tableRanks = table->titleKeyRanks();
                cache.ranksFromTable = true;
                return;
            }
        }
        fillIds(cache, column);
        return;
    case CompareMode::Logical:
        fillIds(cache, column);
        return;
    case CompareMode::Value:
        break;
    }
    cache.values.assign(size_t(rows), kNullValue);
    if (const SongTable* ahead = tableToReadAhead(column, rows)) {
        ahead->sortNow();
        const SongField field = SongTableModel::fieldOf(column);
        ParallelFor(rows, kPassGrain, [&](int begin, int end) {
            for (int r = begin; r < end; ++r) {
                readAhead(ahead, r, column);
                cache.values[size_t(r)] = valueKey(ahead->record(r).value(field));
            }
        });
        return;
    }
    for (int r = 0; r < rows; ++r)
        cache.values[size_t(r)] = valueKey(sourceValue(r, column));
}

const SongTable* TSongGridProxy::tableWithTitleKeys(int column) const
{
    const auto* songs = qobject_cast<const SongTableModel*>(sourceModel());
    if (!songs || column != SongTableModel::columnOf(SongField::Title))
        return nullptr;
    const auto& collator = songs->table().titleCollator();
    return collator && sameCollation(*collator, m_collator) ? &songs->table() : nullptr;
}

TSongGridProxy::KeyCache& TSongGridProxy::cacheFor(int column) const
{
    KeyCache& cache = m_caches[column];
    if (!cache.valid)
        rebuild(cache, column);
    return cache;
}

int TSongGridProxy::compareCached(const KeyCache& cache, int column, int left, int right) const
{
    switch (modeOf(column)) {
    case CompareMode::Collated:
    case CompareMode::Logical: {
        const TTextOrder* order = cache.ranksFromTable ? nullptr : &m_orders.at(column);
        const qint32 l = textRank(cache, order, left), r = textRank(cache, order, right);
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    case CompareMode::Value: {
        const qint64 l = cache.values[size_t(left)], r = cache.values[size_t(right)];
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    }
    return 0;
}

int TSongGridProxy::compareSourceRows(int leftRow, int rightRow, int column) const
{
    return compareCached(cacheFor(column), column, leftRow, rightRow);
}

bool TSongGridProxy::lessByColumns(int l, int r) const
{
    for (int g : m_groupColumns) {
        const int c = compareGroupRows(l, r, g);
        if (c != 0)
            return c < 0;
    }
    if (m_sortColumn < 0)
        return l < r;
    const int c = compareSourceRows(l, r, m_sortColumn);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void TSongGridProxy::buildSortRanks() const
{
    m_wholeSortDue = false;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    // Every cache the comparison needs is made before the sort, and each text column's ranks
    // are laid out row by row; then the sort compares numbers in arrays.
    struct Level {
        int column = -1;
        int sign = 1;
        bool byCache = true;        // false: a key column grouped by what it shows
        const qint64* values = nullptr; // a Value column's cache
        std::vector<qint32> ranks;  // a text column: the rank of each row's text
    };
    std::vector<Level> levels;
    for (int g : m_groupColumns)
        levels.push_back({g, 1, !showsTransposedKey(g), nullptr, {}});
    if (m_sortColumn >= 0)
        levels.push_back({m_sortColumn, m_sortOrder == Qt::AscendingOrder ? 1 : -1, true, nullptr, {}});
    for (const Level& level : levels)
        if (level.byCache)
            cacheFor(level.column);
    for (Level& level : levels) {
        if (!level.byCache)
            continue;
        const KeyCache& cache = m_caches.find(level.column).value();
        if (modeOf(level.column) == CompareMode::Value) {
            if (cache.values.size() != size_t(rows))
                return; // not in step with the source: the columns compare (no ranks)
            level.values = cache.values.data();
            continue;
        }
        if ((cache.ranksFromTable ? cache.tableRanks.size() : cache.ids.size()) != size_t(rows))
            return;
        const TTextOrder* order = cache.ranksFromTable ? nullptr : &m_orders.at(level.column);
        level.ranks.resize(size_t(rows));
        for (int r = 0; r < rows; ++r)
            level.ranks[size_t(r)] = textRank(cache, order, r);
    }
    // Sorted by one value column: the ranks of its distinct values (a check box has three).
    if (levels.size() == 1 && m_sortColumn >= 0 && levels[0].values) {
        const Level& level = levels[0];
        // Values close together (positions in a schedule, check boxes, quality checks) are
        // their own ranks, counted from the least, with an empty value below them all.
        qint64 least = std::numeric_limits<qint64>::max(), most = std::numeric_limits<qint64>::min();
        for (size_t r = 0; r < size_t(rows); ++r) {
            const qint64 v = level.values[r];
            if (v != kNullValue) {
                least = std::min(least, v);
                most = std::max(most, v);
            }
        }
        if (least > most || quint64(most) - quint64(least) < (quint64(1) << 30)) {
            m_sortRanks.resize(size_t(rows));
            for (size_t r = 0; r < size_t(rows); ++r) {
                const qint64 v = level.values[r];
                m_sortRanks[r] = level.sign * (v == kNullValue ? 0 : qint32(v - least + 1));
            }
            m_sortRanksValid = true;
            return;
        }
        std::vector<qint64> distinct(level.values, level.values + rows);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        m_sortRanks.resize(size_t(rows));
        for (size_t r = 0; r < size_t(rows); ++r) {
            const auto at = std::lower_bound(distinct.begin(), distinct.end(), level.values[r]);
            m_sortRanks[r] = level.sign * qint32(at - distinct.begin());
        }
        m_sortRanksValid = true;
        return;
    }
    // Sorted by one text column: its ranks, in the sort's direction, are the sort ranks.
    if (levels.size() == 1 && m_sortColumn >= 0 && !levels[0].values) {
        const Level& level = levels[0];
        m_sortRanks.resize(size_t(rows));
        for (size_t r = 0; r < size_t(rows); ++r)
            m_sortRanks[r] = level.sign * level.ranks[r];
        m_sortRanksValid = true;
        return;
    }
    const auto less = [&](int l, int r) {
        for (const Level& level : levels) {
            int c = 0;
            if (level.values) {
                const qint64 a = level.values[size_t(l)], b = level.values[size_t(r)];
                c = a < b ? -1 : (a > b ? 1 : 0);
            } else if (level.byCache) {
                const qint32 a = level.ranks[size_t(l)], b = level.ranks[size_t(r)];
                c = a < b ? -1 : (a > b ? 1 : 0);
            } else {
                c = compareGroupRows(l, r, level.column);
            }
            if (c != 0)
                return level.sign * c < 0;
        }
        return m_sortColumn < 0 && l < r;
    };
    std::vector<int> order(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[size_t(r)] = r;
    std::sort(order.begin(), order.end(), less);
    m_sortRanks.assign(size_t(rows), 0);
    qint32 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        m_sortRanks[size_t(order[i])] = rank;
    }
    m_sortRanksValid = true;
}

void TSongGridProxy::invalidateSortRanks()
{
    m_sortRanksValid = false;
    m_sortRanks.clear();
}

bool TSongGridProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int l = left.row(), r = right.row();
    if (!m_sortRanksValid && m_wholeSortDue)
        buildSortRanks();
    if (m_sortRanksValid && l >= 0 && r >= 0 && size_t(l) < m_sortRanks.size() && size_t(r) < m_sortRanks.size())
        return m_sortRanks[size_t(l)] < m_sortRanks[size_t(r)];
    return lessByColumns(l, r);
}

void TSongGridProxy::sort(int column, Qt::SortOrder order)
{
    // The order the rows are already in (the dynamic sort keeps them so): nothing to do.
    if (sourceModel() && column >= 0 && column == m_sortColumn && order == m_sortOrder
        && column == QSortFilterProxyModel::sortColumn())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

void TSongGridProxy::setGroupColumns(const QList<int>& columns)
{
    if (columns == m_groupColumns)
        return;
    m_groupColumns = columns;
    resort();
}

void TSongGridProxy::resort()
{
    // The base class always sorts "ascending" by lessThan, which applies the order of the
    // sort column itself, so group columns stay ascending whatever the sort order is.
    const int baseColumn = m_sortColumn >= 0 ? m_sortColumn : (m_groupColumns.isEmpty() ? -1 : m_groupColumns.first());
    invalidateSortRanks();
    m_wholeSortDue = true;
    m_wholeFilterDue = true;
    if (!sourceModel()) {
        // Remembered for the next source, which is then sorted once, by this column.
        QSortFilterProxyModel::sort(baseColumn, Qt::AscendingOrder);
        return;
    }
    if (baseColumn == QSortFilterProxyModel::sortColumn() && baseColumn >= 0)
        invalidate();
    else
        QSortFilterProxyModel::sort(baseColumn, Qt::AscendingOrder);
}

// --- the cache follows the source ------------------------------------------------------------

void TSongGridProxy::invalidateCaches()
{
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it)
        it->valid = false;
    // Called before the base class sorts and filters all rows anew (a reset or a new layout).
    invalidateSortRanks();
    m_wholeSortDue = true;
    invalidateAccepted();
    m_wholeFilterDue = true;
    ++m_rowsChanges;
    scheduleOrders();
}

void TSongGridProxy::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    invalidateSortRanks();
    invalidateAccepted();
    ++m_rowsChanges;
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid)
            continue;
        if (it->ranksFromTable) {
            fillIds(*it, it.key()); // every row, the new ones too
            continue;
        }
        for (int r = first; r <= last; ++r)
            fillEntry(*it, it.key(), r, true);
    }
    scheduleOrders();
}

void TSongGridProxy::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    invalidateAccepted();
    ++m_rowsChanges;
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid)
            continue;
        auto erase = [&](auto& v) {
            if (!v.empty())
                v.erase(v.begin() + first, v.begin() + last + 1);
        };
        erase(it->ids);
        erase(it->tableRanks);
        erase(it->values);
    }
    // The other rows keep their order.
    if (m_sortRanksValid && size_t(last) < m_sortRanks.size())
        m_sortRanks.erase(m_sortRanks.begin() + first, m_sortRanks.begin() + last + 1);
    else
        invalidateSortRanks();
}

void TSongGridProxy::onRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& dest, int row)
{
    if (parent.isValid() || dest.isValid())
        return;
    invalidateAccepted();
    ++m_rowsChanges;
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid)
            continue;
        auto move = [&](auto& v) {
            if (v.empty())
                return;
            if (row < start)
                std::rotate(v.begin() + row, v.begin() + start, v.begin() + end + 1);
            else if (row > end + 1)
                std::rotate(v.begin() + start, v.begin() + end + 1, v.begin() + row);
        };
        move(it->ids);
        move(it->tableRanks);
        move(it->values);
    }
    if (m_sortRanksValid && size_t(end) < m_sortRanks.size() && size_t(row) <= m_sortRanks.size()) {
        auto& v = m_sortRanks;
        if (row < start)
            std::rotate(v.begin() + row, v.begin() + start, v.begin() + end + 1);
        else if (row > end + 1)
            std::rotate(v.begin() + start, v.begin() + end + 1, v.begin() + row);
    } else {
        invalidateSortRanks();
    }
}

void TSongGridProxy::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    invalidateSortRanks();
    invalidateAccepted();
    ++m_rowsChanges;
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid || it.key() < topLeft.column() || it.key() > bottomRight.column())
            continue;
        if (it->ranksFromTable) {
            fillIds(*it, it.key());
            continue;
        }
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
            fillEntry(*it, it.key(), r, false);
    }
    scheduleOrders();
}

// --- filtering ------------------------------------------------------------------------------

QString TSongGridProxy::filterText(int sourceRow, int column) const
{
    const QVariant v = sourceValue(sourceRow, column);
    if (gridColumnOf(column) == colHasChords)
        return v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    return v.toString();
}

bool TSongGridProxy::showsTransposedKey(int column) const
{
    return m_transposedKeyColumn >= 0 && gridColumnOf(column) >= 0
           && songGridColumns()[gridColumnOf(column)].kind == TSongColumnKind::Key;
}

QString TSongGridProxy::groupText(int sourceRow, int column) const
{
    if (showsTransposedKey(column)) {
        const QString transposed = sourceModel()->index(sourceRow, m_transposedKeyColumn).data(Qt::DisplayRole).toString();
        if (!transposed.isEmpty())
            return transposed;
    }
    return filterText(sourceRow, column);
}

int TSongGridProxy::compareGroupRows(int leftRow, int rightRow, int column) const
{
    // A key shown transposed groups by what is shown; every other column by its value.
    if (showsTransposedKey(column))
        return compareTexts(column, groupText(leftRow, column), groupText(rightRow, column));
    return compareSourceRows(leftRow, rightRow, column);
}

QStringList TSongGridProxy::filterValues(int column) const
{
    if (!sourceModel())
        return {};
    const int rows = sourceModel()->rowCount();
    QStringList values;
    if (modeOf(column) == CompareMode::Value) {
        // Each value once, in their order; a value's filter text follows from the value
        // itself (a number's digits; "Yes" or "No" for the chords, Null counting as No).
        const KeyCache& cache = cacheFor(column);
        std::vector<qint64> distinct = cache.values;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (gridColumnOf(column) == colHasChords) {
            if (std::binary_search(distinct.begin(), distinct.end(), 1))
                values << QStringLiteral("Yes");
            if (std::any_of(distinct.begin(), distinct.end(), [](qint64 v) { return v != 1; }))
                values << QStringLiteral("No");
            return values;
        }
        values.reserve(qsizetype(distinct.size()));
        for (const qint64 v : distinct)
            if (v != kNullValue)
                values << QString::number(v);
        return values;
    }
    // Texts: the distinct ones are the order's ids the rows hold, each with its first row;
    // they come in the order's ranks (equal ranks by first row), and texts of one rank that
    // are one text without case give the first of them (case alone never tells two ranks
    // apart).
    KeyCache& cache = cacheFor(column);
    if (cache.ranksFromTable)
        fillIds(cache, column);
    const TTextOrder& order = m_orders.at(column);
    std::vector<qint32> firstRowOfId(size_t(order.size()), -1);
    std::vector<qint32> used;
    for (int r = 0; r < rows; ++r) {
        const qint32 id = cache.ids[size_t(r)];
        if (firstRowOfId[size_t(id)] < 0) {
            firstRowOfId[size_t(id)] = r;
            used.push_back(id);
        }
    }
    std::sort(used.begin(), used.end(), [&](qint32 a, qint32 b) {
        const qint32 ra = order.rank(a), rb = order.rank(b);
        return ra != rb ? ra < rb : firstRowOfId[size_t(a)] < firstRowOfId[size_t(b)];
    });
    // The ids listed: blanks left out; within a rank, a text that is one before it without
    // case left out too.
    std::vector<qint32> listed;
    listed.reserve(used.size());
    QSet<QString> seenInRank;
    for (size_t i = 0; i < used.size(); ++i) {
        const qint32 id = used[i];
        if (order.blank(id))
            continue;
        const qint32 rank = order.rank(id);
        const bool first = i == 0 || order.rank(used[i - 1]) != rank;
        const bool last = i + 1 == used.size() || order.rank(used[i + 1]) != rank;
        if (!(first && last)) {
            if (first)
                seenInRank.clear();
            const QString folded = order.text(id).toCaseFolded();
            if (seenInRank.contains(folded))
                continue;
            seenInRank.insert(folded);
        }
        listed.push_back(id);
    }
    // Copying a quarter of a million texts touches each of them once: several threads do it.
    values.resize(qsizetype(listed.size()));
    QString* out = values.data();
    ParallelFor(int(listed.size()), kPassGrain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            out[i] = order.text(listed[size_t(i)]);
    });
    return values;
}

void TSongGridProxy::refilter()
{
    // A filter change rebuilds the row mapping in one go (filter pass, then a sort with the
    // cached keys): removing or adding thousands of scattered rows one range at a time
    // costs far more. The rows' ranks in the sort stay as they are.
    m_wholeSortDue = true;
    invalidateAccepted();
    m_wholeFilterDue = true;
    invalidate();
}

void TSongGridProxy::setColumnFilter(int column, const TGridFilterCondition& condition)
{
    m_filters[column] = condition;
    refilter();
}

void TSongGridProxy::clearColumnFilter(int column)
{
    if (m_filters.remove(column))
        refilter();
}

void TSongGridProxy::clearAllFilters()
{
    if (m_filters.isEmpty())
        return;
    m_filters.clear();
    refilter();
}

bool TSongGridProxy::acceptsRow(int sourceRow) const
{
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        const int column = it.key();
        const auto compare = [this, column](const QString& a, const QString& b) { return compareTexts(column, a, b); };
        if (!it->matches(filterText(sourceRow, column), compare))
            return false;
    }
    return true;
}

void TSongGridProxy::invalidateAccepted()
{
    m_acceptedValid = false;
    m_accepted.clear();
}

void TSongGridProxy::buildAccepted() const
{
    m_wholeFilterDue = false;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    m_accepted.assign(size_t(rows), 1);
    // Column by column: each pass reads one field of every row that is still in.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        const int column = it.key();
        const std::function<int(const QString&, const QString&)> compare = [this, column](const QString& a,
                                                                                         const QString& b) {
            return compareTexts(column, a, b);
        };
        // A text column whose rows' texts are known by their ids (it was sorted, or its
        // filter list shown): each distinct text is judged once, and the rows are not read.
        const auto cache = m_caches.constFind(column);
        if (modeOf(column) != CompareMode::Value && cache != m_caches.cend() && cache->valid && !cache->ranksFromTable
            && cache->ids.size() == size_t(rows)) {
            const TTextOrder& order = m_orders.at(column);
            std::vector<signed char> verdict(size_t(order.size()), -1);
            for (int r = 0; r < rows; ++r) {
                if (!m_accepted[size_t(r)])
                    continue;
                const qint32 id = cache->ids[size_t(r)];
                if (verdict[size_t(id)] < 0)
                    verdict[size_t(id)] = it->matches(order.text(id), compare) ? 1 : 0;
                m_accepted[size_t(r)] = verdict[size_t(id)];
            }
            continue;
        }
        const SongTable* ahead = tableToReadAhead(column, rows);
        const auto pass = [&](int begin, int end) {
            for (int r = begin; r < end; ++r) {
                readAhead(ahead, r, column);
                if (m_accepted[size_t(r)] && !it->matches(filterText(r, column), compare))
                    m_accepted[size_t(r)] = 0;
            }
        };
        // Over the stored records several threads read at once, unless the condition orders
        // texts by the collator (which serves one thread).
        const bool ordering = it->op == TGridFilterCondition::Less || it->op == TGridFilterCondition::LessEqual
            || it->op == TGridFilterCondition::Greater || it->op == TGridFilterCondition::GreaterEqual;
        if (ahead && (!ordering || modeOf(column) == CompareMode::Logical)) {
            ahead->sortNow();
            ParallelFor(rows, kPassGrain, pass);
        } else {
            pass(0, rows);
        }
    }
    m_acceptedValid = true;
}

bool TSongGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    if (m_filters.isEmpty())
        return true;
    if (!m_acceptedValid && m_wholeFilterDue)
        buildAccepted();
    if (m_acceptedValid && sourceRow >= 0 && size_t(sourceRow) < m_accepted.size())
        return m_accepted[size_t(sourceRow)] != 0;
    return acceptsRow(sourceRow);
}

// --- text orders made ahead -------------------------------------------------------------------

void TSongGridProxy::scheduleOrders()
{
    if (!m_ordersTimer.isActive())
        m_ordersTimer.start();
}

void TSongGridProxy::startOrders()
{
    // Orders made by works that have ended are kept; works whose tasks have all ended go.
    for (OrderWork& w : m_orderWork)
        for (auto& [column, order] : w.work->takeMade())
            if (!m_orders.emplace(column, std::move(order)).second)
                ReleaseInBackground(order);
    m_orderWork.erase(std::remove_if(m_orderWork.begin(), m_orderWork.end(),
                                     [](const OrderWork& w) { return w.work->finished(); }),
                      m_orderWork.end());
    if (!m_songModel)
        return;
    SongTable& table = m_songModel->table();
    // The rows settle first: a scan or a load runs with the updates suspended, an edit is
    // posted or dropped; then the source reports the change and this comes again.
    if (table.controlsDisabled() || table.state() != SongTableState::Browse || table.recordCount() < kOrdersMadeAheadFrom)
        return;
    // The columns of the sort and the groups first, then those with a filter, then the others.
    std::vector<int> wanted;
    if (m_sortColumn >= 0)
        wanted.push_back(m_sortColumn);
    wanted.insert(wanted.end(), m_groupColumns.cbegin(), m_groupColumns.cend());
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        wanted.push_back(it.key());
    for (int grid = 0; grid < SongGridColumnCount; ++grid)
        if (songGridColumns()[grid].hasButton)
            wanted.push_back(sourceColumnOf(grid));
    std::vector<TColumnOrderWork::Column> columns;
    for (int column : wanted) {
        if (column < 0 || column >= kSongFieldCount || modeOf(column) == CompareMode::Value
            || m_orders.count(column) != 0
            || std::any_of(columns.cbegin(), columns.cend(), [column](const auto& c) { return c.column == column; })
            || std::any_of(m_orderWork.cbegin(), m_orderWork.cend(),
                           [column](const OrderWork& w) { return w.work->pending(column); }))
            continue;
        TColumnOrderWork::Column c;
        c.column = column;
        c.field = SongTableModel::fieldOf(column);
        c.kind = modeOf(column) == CompareMode::Logical ? TTextOrder::Kind::Natural : TTextOrder::Kind::Collated;
        // The title's ranks the table took from the scan: nothing to compare.
        if (const auto cache = m_caches.constFind(column);
            cache != m_caches.cend() && cache->valid && cache->ranksFromTable && cache->tableRanks.size() == size_t(table.recordCount()))
            c.ranks = cache->tableRanks;
        columns.push_back(std::move(c));
    }
    if (columns.empty())
        return;
    m_orderWork.push_back({std::make_unique<TColumnOrderWork>(table, std::move(columns), m_collator), m_rowsChanges});
}

void TSongGridProxy::dropOrders()
{
    m_ordersTimer.stop();
    m_orderWork.clear();
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it)
        if (modeOf(it.key()) != CompareMode::Value)
            it->valid = false;
    if (!m_orders.empty()) {
        std::vector<TTextOrder> orders;
        for (auto& [column, order] : m_orders)
            orders.push_back(std::move(order));
        m_orders.clear();
        ReleaseInBackground(orders);
    }
}

// --- the grid's face ------------------------------------------------------------------------

QVariant TSongGridProxy::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int grid = gridColumnOf(index.column());
    if (grid < 0)
        return QSortFilterProxyModel::data(index, role);
    const TSongGridColumnDef& def = songGridColumns()[grid];
    switch (def.kind) {
    case TSongColumnKind::Key:
        if (role == Qt::DisplayRole && m_transposedKeyColumn >= 0) {
            const QModelIndex source = mapToSource(index);
            const QString transposed =
                sourceModel()->index(source.row(), m_transposedKeyColumn).data(Qt::DisplayRole).toString();
            if (!transposed.isEmpty())
                return transposed;
        }
        break;
    case TSongColumnKind::CheckBox:
        if (role == Qt::CheckStateRole)
            return QSortFilterProxyModel::data(index, Qt::EditRole).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return {};
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    case TSongColumnKind::QACheck:
        if (role == Qt::DecorationRole) {
            const int v = QSortFilterProxyModel::data(index, Qt::EditRole).toInt();
            static QHash<QString, QPixmap> cached;
            const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
            const QString key = QStringLiteral("%1/%2/%3").arg(QLatin1String(def.qaGlyph)).arg(v).arg(dpr);
            auto it = cached.find(key);
            if (it == cached.end())
                it = cached.insert(key, qaGlyph(QLatin1String(def.qaGlyph), v, dpr));
            return *it;
        }
        if (role == Qt::ToolTipRole)
            return qaCheckText(QSortFilterProxyModel::data(index, Qt::EditRole).toInt());
        if (role == Qt::DisplayRole)
            return {};
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TSongColumnKind::Memo:
        if (role == Qt::DisplayRole) {
            // Painted as text: the first line only, so a long comment does not grow the row.
            QString text = QSortFilterProxyModel::data(index, role).toString();
            const qsizetype nl = text.indexOf(QLatin1Char('\n'));
            if (nl >= 0)
                text.truncate(nl > 0 && text.at(nl - 1) == QLatin1Char('\r') ? nl - 1 : nl);
            return text;
        }
        break;
    case TSongColumnKind::Number:
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant TSongGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const int grid = gridColumnOf(section);
        if (grid >= 0) {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return songGridColumnCaption(grid);
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags TSongGridProxy::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    const int grid = gridColumnOf(index.column());
    if (grid >= 0 && songGridColumns()[grid].readOnly)
        f &= ~Qt::ItemIsEditable;
    return f;
}

} // namespace tunelog
