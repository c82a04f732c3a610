/*
 * Turns the grid's model into plain report data, so that painting needs neither view nor model.
 * Column order comes from the header, and each model row becomes either a group heading or a list
 * of cells. Cell text for other uses is read through the same item roles.
 */
#include "app/report/GridReportData.h"

#include "app/grid/GridGrouping.h"

#include <QAbstractItemModel>
#include <QHeaderView>

namespace tunelog {

// With logical columns 0, 1, 2, dragging 2 to the front and hiding 0 gives 2, 1.
QList<int> VisibleGridColumns(const QHeaderView& header)
{
    QList<int> columns;
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (!header.isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

// An unchecked box is still a valid variant, so validity and not the value decides; a partly
// checked box gives "No".
QString GridCellText(const QModelIndex& index, bool wholeValue)
{
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("Yes") : QStringLiteral("No");
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (shown.isEmpty())
        return index.data(Qt::EditRole).toString();
    // The longer value replaces the shown text only if it begins with it: "a" becomes "a\nb", but
    // a value formatted differently for display stays as shown.
    if (wholeValue) {
        const QString value = index.data(Qt::EditRole).toString();
        if (value.size() > shown.size() && value.startsWith(shown))
            return value;
    }
    return shown;
}

TGridReportData CollectGridReportData(const QAbstractItemModel& model, const QList<int>& columns,
                                      const QList<int>& widths)
{
    TGridReportData data;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        TGridReportColumn column;
        column.caption = model.headerData(columns[i], Qt::Horizontal).toString();
        // A column without an entry in `widths` keeps the default of 80.
        column.width = i < widths.size() ? widths[i] : column.width;
        data.columns << column;
    }
    const int rows = model.rowCount();
    data.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        TGridReportRow row;
        const QModelIndex first = model.index(r, 0);
        // A group row gets no cells, so readers must test groupLevel before indexing them.
        if (first.data(TGroupedSongModel::IsGroupRowRole).toBool()) {
            row.groupLevel = first.data(TGroupedSongModel::GroupLevelRole).toInt();
            row.groupText = first.data(TGroupedSongModel::GroupTextRole).toString();
            data.rows.push_back(std::move(row));
            continue;
        }
        row.cells.reserve(columns.size());
        for (int c : columns) {
            const QModelIndex index = model.index(r, c);
            TGridReportCell cell;
            // Check state wins over image and image over text, so a cell fills just one of the
            // three.
            const QVariant check = index.data(Qt::CheckStateRole);
            const QVariant image = index.data(Qt::DecorationRole);
            if (check.isValid())
                cell.check = check.toInt() == Qt::Checked ? 1 : 0;
            else if (image.canConvert<QPixmap>() && !image.isNull())
                cell.image = image.value<QPixmap>();
            else
                cell.text = index.data(Qt::DisplayRole).toString();
            row.cells << cell;
        }
        data.rows.push_back(std::move(row));
    }
    // Alignment follows the first data row (a column aligns all its cells alike).
    for (size_t r = 0; r < data.rows.size(); ++r) {
        // Group rows are passed over; with no data row at all, the columns keep their default
        // alignment.
        if (data.rows[r].groupLevel >= 0)
            continue;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QVariant a = model.index(int(r), columns[i]).data(Qt::TextAlignmentRole);
            if (a.isValid())
                data.columns[i].alignment = Qt::Alignment(a.toInt());
        }
        break;
    }
    return data;
}

} // namespace tunelog
