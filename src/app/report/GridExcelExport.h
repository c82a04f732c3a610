#pragma once
// The "Export to Excel" command of the main window: every row the grid shows (its filter
// and sort order; rows of collapsed groups included, group headers left out) in the grid's
// visible columns, their order and their widths, written as an .xlsx workbook with a header
// row of the column captions.
//
// Cells hold what the grid shows, so that the sheet can be handed on as it is: the number
// columns (CCLI, ChurchSongID, AblaufplanIndex) as numbers where the value is plain digits
// (without a leading zero, at most 15 digits, so nothing is lost), else as the text; the
// chords check box as "Ja"/"Nein" ("Yes"/"No" in English); the quality checks as the words
// of their images (qaCheckText); everything else as text (a comment whole). An empty value
// leaves the cell empty. A text starting with "=", "+", "-" or "@" stays text and never
// becomes a formula; a text longer than a spreadsheet cell may hold (32,767 characters) is
// cut there, and characters XML cannot carry are replaced (ExcelXmlText), so one odd
// character never makes the whole workbook unreadable. The workbook is written in the
// spreadsheet writer's constant-memory mode to a temporary file beside the target and then
// renamed over it, so a failed export leaves an existing file as it was and no partial file
// behind.
//
// The save dialog starts in the folder of the last export (IniPXT's ExcelExportFolder, kept
// after each successful export) while that exists, else in the user's documents folder
// (else the home folder).
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>

class QTableView;

namespace tunelog {

class TSongGridProxy;

inline constexpr int ExcelCellMaxLength = 32767;

// A text cut to what one cell holds (never inside a surrogate pair).
QString CutToExcelCell(const QString& text);

// A text the workbook's XML can carry: every character XML 1.0 forbids and the spreadsheet
// writer would copy into the file as it is (U+0000, which would also end the text early,
// U+FFFE, U+FFFF and a surrogate without its partner) becomes U+FFFD. Every text of the
// sheet (header and cells) passes through it.
QString ExcelXmlText(const QString& text);

// A column of the sheet: its caption and its width in pixels at 96 dpi (0: the sheet's
// default width).
struct TXlsxColumn {
    QString caption;
    int widthPixels = 0;
};

// The value of a number column's cell: the number for plain digits (see above), else the
// text; an empty text gives an empty value.
QVariant ExcelNumberCell(const QString& text);

// Writes the header row and `rowCount` rows to `fileName`; `rowAt` fills the cells of one
// row: a string is a text cell (an empty one writes nothing), a number (double, int,
// qint64) a number cell, an empty value no cell. Raises EFileError naming the file when it
// cannot be written; the file is then as it was before.
void WriteXlsxFile(const QString& fileName, const QList<TXlsxColumn>& columns, int rowCount,
                   const std::function<void(int row, QVariantList& cells)>& rowAt);

class TGridExcelExport : public QObject {
    Q_OBJECT
public:
    // The grid view and its sort/filter model must outlive the command.
    TGridExcelExport(QTableView* grid, TSongGridProxy* proxy, QWidget* window);

    // Asks for the file name (empty = cancelled). The default is the save dialog with the
    // filter "Excel-Dateien (*.xlsx)", the extension "xlsx" and the overwrite question,
    // starting in StartFolder().
    using FileChooser = std::function<QString(QWidget* window)>;
    void SetFileChooser(FileChooser chooser) { FChooseFile = std::move(chooser); }
    // Runs before the grid is read (the main window commits an open cell editor there).
    void SetBeforeReadingGrid(std::function<void()> hook) { FBeforeReadingGrid = std::move(hook); }

    // Asks for the file and exports; a failure is shown in the error dialog.
    void btnExportToExcelClick();
    // Where the save dialog starts (see above).
    static QString StartFolder();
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
