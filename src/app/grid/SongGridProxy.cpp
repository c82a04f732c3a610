#include "app/grid/SongGridProxy.h"

#include "app/grid/QACheckGlyphs.h"
#include "app/grid/SongGridColumns.h"
#include "foundation/DImports.h"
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
} // namespace

TSongGridProxy::TSongGridProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
    // Titles are sorted ascending at design.
    m_sortColumn = -1;
}

void TSongGridProxy::setSortLocale(const QLocale& locale)
{
    m_collator = QCollator(locale);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (auto* songs = qobject_cast<SongTableModel*>(sourceModel()))
        songs->table().setTitleCollator(m_collator);
    invalidateCaches();
    resort();
}

void TSongGridProxy::setSourceModel(QAbstractItemModel* source)
{
    for (const auto& c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it)
        ReleaseInBackgroundIfLarge(it->keys);
    m_caches.clear();
    invalidateSortRanks();
    invalidateAccepted();
    m_wholeFilterDue = true;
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

const SongTable* TSongGridProxy::tableToReadAhead(int column, int rows) const
{
    const SongTable* table = storedRecordsTable();
    return table && column >= 0 && column < kSongFieldCount && rows == table->recordCount() ? table : nullptr;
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

void TSongGridProxy::takeKeysFromTable(KeyCache& cache, int skipFirst, int skipLast) const
{
    cache.keysInTable = false;
    ReleaseInBackgroundIfLarge(cache.keys);
    const SongTable* table = m_songModel ? &m_songModel->table() : nullptr;
    const int rows = table ? table->recordCount() : 0;
    cache.keys.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        if (r >= skipFirst && r <= skipLast)
            continue;
        const SongRecord& record = table->record(r);
        const QCollatorSortKey* key = record.titleSortKey();
        cache.keys.push_back(key ? *key : m_collator.sortKey(record.text(SongField::Title)));
    }
}

void TSongGridProxy::fillEntry(KeyCache& cache, int column, int row, bool append) const
{
    const QVariant v = sourceValue(row, column);
    switch (modeOf(column)) {
    case CompareMode::Collated: {
        if (cache.keysInTable)
            takeKeysFromTable(cache);
        QCollatorSortKey key = m_collator.sortKey(v.toString());
        cache.keyRanksValid = false;
        cache.keyRanks.clear();
        if (append)
            cache.keys.insert(cache.keys.begin() + row, std::move(key));
        else
            cache.keys[row] = std::move(key);
        break;
    }
    case CompareMode::Logical: {
        // A text of known rank takes it; a new text needs new ranks: rebuilt when next used.
        const auto it = cache.ranks.constFind(v.toString());
        const qint64 rank = it == cache.ranks.cend() ? 0 : *it;
        if (it == cache.ranks.cend())
            cache.valid = false;
        if (append)
            cache.values.insert(cache.values.begin() + row, rank);
        else
            cache.values[row] = rank;
        break;
    }
    case CompareMode::Value:
        if (append)
            cache.values.insert(cache.values.begin() + row, valueKey(v));
        else
            cache.values[row] = valueKey(v);
        break;
    }
}

void TSongGridProxy::rebuild(KeyCache& cache, int column) const
{
    ReleaseInBackgroundIfLarge(cache.keys);
    cache.keysInTable = false;
    cache.keyRanks.clear();
    cache.keyRanksValid = false;
    cache.values.clear();
    cache.ranks.clear();
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    switch (modeOf(column)) {
    case CompareMode::Collated:
        if (const SongTable* table = tableWithTitleKeys(column)) {
            // The keys the song scan made. The rows show the stored records unless an edit
            // is pending or the table's updates are suspended: then a row whose shown title
            // is not the stored one gets a key of its own.
            const bool shownAsStored = table->state() == SongTableState::Browse && !table->controlsDisabled()
                && rows == table->recordCount();
            if (shownAsStored) {
                // The table ranks its keys once (the song scan has it do so); sorting needs
                // only the ranks, and the keys stay with the records.
                const std::vector<qint32>& ranks = table->titleKeyRanks();
                if (ranks.size() == size_t(rows)) {
                    cache.keysInTable = true;
                    cache.keyRanks = ranks;
                    cache.keyRanksValid = true;
                    cache.valid = true;
                    return;
                }
            }
            cache.keys.reserve(rows);
            for (int r = 0; r < rows; ++r) {
                const SongRecord* record = r < table->recordCount() ? &table->record(r) : nullptr;
                const QCollatorSortKey* key = record ? record->titleSortKey() : nullptr;
                if (key && shownAsStored) {
                    cache.keys.push_back(*key);
                    continue;
                }
                const QString text = sourceModel()->index(r, column).data(Qt::EditRole).toString();
                if (key && record->text(SongField::Title) == text)
                    cache.keys.push_back(*key);
                else
                    cache.keys.push_back(m_collator.sortKey(text));
            }
            cache.valid = true;
            return;
        }
        cache.keys.reserve(rows);
        break;
    case CompareMode::Logical: {
        // Natural order is costly per comparison: the distinct texts are put in order once
        // and every row compares by its text's rank (equal texts by the comparison share one).
        QStringList texts;
        texts.reserve(rows);
        const SongTable* ahead = tableToReadAhead(column, rows);
        for (int r = 0; r < rows; ++r) {
            readAhead(ahead, r, column);
            texts << sourceValue(r, column).toString();
        }
        QStringList distinct;
        for (const QString& t : std::as_const(texts))
            if (!cache.ranks.contains(t)) {
                cache.ranks.insert(t, 0);
                distinct << t;
            }
        std::stable_sort(distinct.begin(), distinct.end(),
                         [](const QString& a, const QString& b) { return StrCmpLogical(a, b) < 0; });
        qint64 rank = 0;
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            if (i > 0 && StrCmpLogical(distinct[i - 1], distinct[i]) != 0)
                ++rank;
            cache.ranks[distinct[i]] = rank;
        }
        cache.values.reserve(rows);
        for (const QString& t : std::as_const(texts))
            cache.values.push_back(cache.ranks.value(t));
        cache.valid = true;
        return;
    }
    case CompareMode::Value:
        cache.values.reserve(rows);
        break;
    }
    const SongTable* ahead = tableToReadAhead(column, rows);
    for (int r = 0; r < rows; ++r) {
        readAhead(ahead, r, column);
        fillEntry(cache, column, r, true);
    }
    cache.valid = true;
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
        if (cache.keyRanksValid) {
            const qint32 l = cache.keyRanks[size_t(left)], r = cache.keyRanks[size_t(right)];
            return l < r ? -1 : (l > r ? 1 : 0);
        }
        return cache.keys[left].compare(cache.keys[right]);
    case CompareMode::Logical:
    case CompareMode::Value: {
        const qint64 l = cache.values[left], r = cache.values[right];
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
    // Every cache the comparison needs is made before the sort; then the sort touches no
    // hash and no model.
    struct Level {
        const KeyCache* cache = nullptr; // null: a key column grouped by what it shows
        CompareMode mode = CompareMode::Value;
        int column = -1;
        int sign = 1;
    };
    std::vector<Level> levels;
    for (int g : m_groupColumns)
        levels.push_back({nullptr, modeOf(g), g, 1});
    if (m_sortColumn >= 0)
        levels.push_back({nullptr, modeOf(m_sortColumn), m_sortColumn, m_sortOrder == Qt::AscendingOrder ? 1 : -1});
    const auto byCache = [&](size_t level) {
        return level >= size_t(m_groupColumns.size()) || !showsTransposedKey(levels[level].column);
    };
    for (size_t i = 0; i < levels.size(); ++i)
        if (byCache(i))
            cacheFor(levels[i].column);
    for (size_t i = 0; i < levels.size(); ++i)
        if (byCache(i)) {
            KeyCache& cache = m_caches.find(levels[i].column).value();
            if (levels[i].mode == CompareMode::Collated)
                rankKeys(cache);
            levels[i].cache = &cache;
            const size_t held = levels[i].mode == CompareMode::Collated ? cache.keyRanks.size() : cache.values.size();
            if (held != size_t(rows))
                return; // not in step with the source: the columns compare (no ranks)
        }
    // Sorted by one column whose cache holds ranks already (a title, a church song number):
    // those ranks, in the sort's direction, are the sort ranks.
    if (levels.size() == 1 && levels[0].cache && m_sortColumn >= 0 && levels[0].mode != CompareMode::Value) {
        const Level& level = levels[0];
        m_sortRanks.resize(size_t(rows));
        for (size_t r = 0; r < size_t(rows); ++r) {
            const qint64 rank = level.mode == CompareMode::Collated ? level.cache->keyRanks[r] : level.cache->values[r];
            m_sortRanks[r] = qint32(level.sign * rank);
        }
        m_sortRanksValid = true;
        return;
    }
    const auto less = [&](int l, int r) {
        for (size_t i = 0; i < levels.size(); ++i) {
            const Level& level = levels[i];
            int c = 0;
            if (level.cache) {
                switch (level.mode) {
                case CompareMode::Collated: {
                    const qint32 a = level.cache->keyRanks[size_t(l)], b = level.cache->keyRanks[size_t(r)];
                    c = a < b ? -1 : (a > b ? 1 : 0);
                    break;
                }
                case CompareMode::Logical:
                case CompareMode::Value: {
                    const qint64 a = level.cache->values[size_t(l)], b = level.cache->values[size_t(r)];
                    c = a < b ? -1 : (a > b ? 1 : 0);
                    break;
                }
                }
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

void TSongGridProxy::rankKeys(KeyCache& cache)
{
    if (cache.keyRanksValid)
        return;
    const auto& keys = cache.keys;
    std::vector<int> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    cache.keyRanks.assign(keys.size(), 0);
    qint32 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0)
            ++rank;
        cache.keyRanks[size_t(order[i])] = rank;
    }
    cache.keyRanksValid = true;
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
}

void TSongGridProxy::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    invalidateSortRanks();
    invalidateAccepted();
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid)
            continue;
        if (it->keysInTable)
            takeKeysFromTable(*it, first, last);
        for (int r = first; r <= last; ++r)
            fillEntry(*it, it.key(), r, true);
    }
}

void TSongGridProxy::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    invalidateAccepted();
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid)
            continue;
        auto erase = [&](auto& v) {
            if (!v.empty())
                v.erase(v.begin() + first, v.begin() + last + 1);
        };
        erase(it->keys);
        erase(it->keyRanks);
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
        move(it->keys);
        move(it->keyRanks);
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
    for (auto it = m_caches.begin(); it != m_caches.end(); ++it) {
        if (!it->valid || it.key() < topLeft.column() || it.key() > bottomRight.column())
            continue;
        if (it->keysInTable)
            takeKeysFromTable(*it);
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
            fillEntry(*it, it.key(), r, false);
    }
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
    QSet<QString> seen;
    std::vector<int> firstRows;
    for (int r = 0; r < rows; ++r) {
        const QString text = filterText(r, column);
        if (text.trimmed().isEmpty())
            continue;
        const QString folded = text.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        firstRows.push_back(r);
    }
    if (gridColumnOf(column) == colHasChords) {
        std::sort(firstRows.begin(), firstRows.end(), [&](int a, int b) { return filterText(a, column) > filterText(b, column); });
    } else {
        const KeyCache& cache = cacheFor(column);
        std::stable_sort(firstRows.begin(), firstRows.end(),
                         [&](int a, int b) { return compareCached(cache, column, a, b) < 0; });
    }
    QStringList values;
    values.reserve(int(firstRows.size()));
    for (int r : firstRows)
        values << filterText(r, column);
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
        const SongTable* ahead = tableToReadAhead(column, rows);
        for (int r = 0; r < rows; ++r) {
            readAhead(ahead, r, column);
            if (m_accepted[size_t(r)] && !it->matches(filterText(r, column), compare))
                m_accepted[size_t(r)] = 0;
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
