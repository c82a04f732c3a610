/*
 * Presents one song table to Qt views as a flat grid, a row per record and a column per field, and
 * passes cell edits back into the table's single pending edit. Reads go straight to the table,
 * while the row count is a copy that moves only between the table's paired change notifications,
 * so views never see a count they have not been told about. An edit starts in setData, stays
 * pending in the table and is stored by submit or dropped by revert. Exceptions raised by edits
 * and posts become an error signal and a false result.
 */
#include "songs/SongTableModel.h"

#include "foundation/Exceptions.h"
#include "songs/SongFileOnDisk.h"

namespace tunelog {

SongTableModel::SongTableModel(SongTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_reportedRows(table.recordCount())
{
    m_table.addListener(this);
}

// The listener base leaves the table (when it still exists).
SongTableModel::~SongTableModel() = default;

int SongTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_reportedRows;
}

int SongTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kSongFieldCount;
}

QModelIndex SongTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // Bounds use the reported count, not the table's, so indexes agree with rowCount even while
    // the table is suspended and already holds more or fewer records.
    if (parent.isValid() || row < 0 || column < 0 || row >= m_reportedRows || column >= kSongFieldCount)
        return {};
    return createIndex(row, column);
}

QVariant SongTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= kSongFieldCount)
        return {};
    const SongField field = fieldOf(index.column());
    // Answered before the suspension check because the size depends on the column alone, not on a
    // record.
    if (role == FieldSizeRole)
        return m_table.fieldSize(field);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != IsNullRole)
        return {};
    // Suspended display updates: the records may not match what the view knows.
    if (m_table.controlsDisabled() || index.row() >= m_table.recordCount())
        return {};
    const QVariant v = m_table.value(index.row(), field);
    if (role == IsNullRole)
        return !v.isValid();
    return v;
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= kSongFieldCount)
            return {};
        return songFieldName(fieldOf(section));
    }
    // Vertical headers count from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags SongTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (!songFieldReadOnly(fieldOf(index.column())))
        f |= Qt::ItemIsEditable;
    return f;
}

// Returns the operation's own result, or false after reporting an exception, which therefore does
// not unwind into the calling view.
template <typename Operation>
bool SongTableModel::runReported(Operation operation)
{
    try {
        return operation();
    } catch (const Exception& e) {
        emit errorOccurred(e.message());
    } catch (const std::exception& e) {
        emit errorOccurred(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool SongTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_table.recordCount()
        || m_table.controlsDisabled())
        return false;
    const SongField field = fieldOf(index.column());
    if (songFieldReadOnly(field))
        return false;
    return runReported([&] {
        // A record being inserted has no row of its own yet, so no cell edit may touch the buffer.
        if (m_table.state() == SongTableState::Insert)
            return false;
        // A header value is one line (the comment goes into the file encoded, so it may hold
        // several): a value with a line break is refused before anything changes.
        if (isTextField(field) && field != SongField::Comment && HoldsLineBreak(value.toString()))
            throw LineBreakRefused(songFieldName(field));
        if (m_table.state() == SongTableState::Edit && m_table.editRow() != index.row())
            m_table.post();
        m_table.edit(index.row());
        m_table.setValue(field, value);
        return true;
    });
}

bool SongTableModel::submit()
{
    if (m_table.state() == SongTableState::Browse)
        return true;
    // When the before-post hook refuses, the table keeps its edit state and values, so the user
    // can correct them and submit again.
    return runReported([&] {
        m_table.post();
        return true;
    });
}

void SongTableModel::revert()
{
    // A pending insert is left alone; only the edit of an existing row is dropped.
    if (m_table.state() == SongTableState::Edit)
        m_table.cancel();
}

void SongTableModel::tableAboutToReset()
{
    beginResetModel();
}

void SongTableModel::tableReset()
{
    // Taken before endResetModel, because views ask for the new count as soon as that signals
    // them.
    m_reportedRows = m_table.recordCount();
    endResetModel();
}

void SongTableModel::rowAboutToBeInserted(int row)
{
    beginInsertRows({}, row, row);
}

void SongTableModel::rowInserted()
{
    m_reportedRows = m_table.recordCount();
    endInsertRows();
}

void SongTableModel::rowAboutToBeRemoved(int row)
{
    beginRemoveRows({}, row, row);
}

void SongTableModel::rowRemoved()
{
    m_reportedRows = m_table.recordCount();
    endRemoveRows();
}

void SongTableModel::rowChanged(int row)
{
    if (row < 0)
        return;
    emit dataChanged(index(row, 0), index(row, kSongFieldCount - 1));
}

void SongTableModel::rowAboutToBeMoved(int from, int to)
{
    // The target counts positions before the removal: moving row 2 to just behind row 4 passes 5.
    // The row count stays the same.
    beginMoveRows({}, from, from, {}, to);
}

void SongTableModel::rowMoved()
{
    endMoveRows();
}

} // namespace tunelog
