#pragma once
// What a printout or an export of the song grid holds: the chosen columns with their
// captions and widths, and the rows as the grid shows them (its filter, sort order and
// groups), taken from the model the grid displays. Reading never changes the grid.
#include <QList>
#include <QPixmap>
#include <QString>
#include <vector>

class QAbstractItemModel;
class QHeaderView;
class QModelIndex;

namespace tunelog {

struct TGridReportColumn {
    QString caption;
    int width = 80; // pixels at 96 dpi, as wide as in the grid
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool repeatAcross = false; // stands at the left of every page across (the song's title)
};

struct TGridReportCell {
    QString text;
    int check = -1;   // a check box: 0 or 1; -1 for none
    QPixmap image;    // a cell shown as an image (the quality checks)
};

struct TGridReportRow {
    int groupLevel = -1; // -1: a data row; else a group header of that nesting level
    QString groupText;   // group header: "Caption : value (count)"
    QList<TGridReportCell> cells;
};

struct TGridReportData {
    QList<TGridReportColumn> columns;
    std::vector<TGridReportRow> rows;
};

// The logical columns the grid shows, in display order.
QList<int> VisibleGridColumns(const QHeaderView& header);

// The rows of `model` (the grid's model: data rows and group headers, collapsed groups
// without their rows) in `columns` (logical columns), each as wide as `widths` says.
TGridReportData CollectGridReportData(const QAbstractItemModel& model, const QList<int>& columns,
                                      const QList<int>& widths);

// A cell as text: what the grid shows; "Yes"/"No" for a check box; the value for a cell
// shown as an image. With `wholeValue`, a value of which the grid shows only the first
// line (comments) comes whole.
QString GridCellText(const QModelIndex& index, bool wholeValue);

} // namespace tunelog
