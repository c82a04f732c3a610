#pragma once
// The "Export to Excel" command of the main window: every row the grid shows (its filter
// and sort order; rows of collapsed groups included, group headers left out) in the grid's
// visible columns and their order, written as an .xlsx workbook with a header row of the
// column captions.
//
// Cells are string cells holding the grid's texts (a comment whole), so a text starting
// with "=", "+", "-" or "@" stays text and never becomes a formula; a text longer than a
// spreadsheet cell may hold (32,767 characters) is cut there. The workbook is written in
// the spreadsheet writer's constant-memory mode to a temporary file beside the target and
// then renamed over it, so a failed export leaves an existing file as it was.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTableView;

namespace tunelog {

class TSongGridProxy;

inline constexpr int ExcelCellMaxLength = 32767;

// A text cut to what one cell holds (never inside a surrogate pair).
QString CutToExcelCell(const QString& text);

// Writes the header row and `rowCount` rows (`rowAt` fills the cells of one row) to
// `fileName`. Raises EFileError naming the file when it cannot be written; the file is
// then as it was before.
void WriteXlsxFile(const QString& fileName, const QStringList& captions, int rowCount,
                   const std::function<void(int row, QStringList& cells)>& rowAt);

class TGridExcelExport : public QObject {
    Q_OBJECT
public:
    // The grid view and its sort/filter model must outlive the command.
    TGridExcelExport(QTableView* grid, TSongGridProxy* proxy, QWidget* window);

    // Asks for the file name (empty = cancelled). The default is the save dialog with the
    // filter "Excel-Dateien (*.xlsx)", the extension "xlsx" and the overwrite question.
    using FileChooser = std::function<QString(QWidget* window)>;
    void SetFileChooser(FileChooser chooser) { FChooseFile = std::move(chooser); }
    // Runs before the grid is read (the main window commits an open cell editor there).
    void SetBeforeReadingGrid(std::function<void()> hook) { FBeforeReadingGrid = std::move(hook); }

    // Asks for the file and exports; a failure is shown in the error dialog.
    void btnExportToExcelClick();
    // Exports the grid's rows to `fileName`; raises as WriteXlsxFile does.
    void ExportTo(const QString& fileName);

private:
    QPointer<QTableView> FGrid;
    QPointer<TSongGridProxy> FProxy;
    QPointer<QWidget> FWindow;
    FileChooser FChooseFile;
    std::function<void()> FBeforeReadingGrid;
};

} // namespace tunelog
