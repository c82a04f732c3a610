/*
 * Writes the rows of the song grid to an .xlsx file. The button handler asks for a file name and
 * calls ExportTo, which collects the visible columns and passes a row callback to WriteXlsxFile.
 * That function pulls the rows one at a time into a temporary file and puts it in the target's
 * place only when everything was written. Failures travel up as exceptions: the button handler
 * reports them, while a direct caller of ExportTo has to catch them itself.
 */
#include "app/GridExcelExport.h"

#include "app/GridReportData.h"
#include "app/SongGridProxy.h"
#include "foundation/ErrorReport.h"
#include "foundation/Exceptions.h"
#include "foundation/QKPersistent.h"
#include "platform/SafeFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <xlsxwriter.h>

namespace tunelog {

QString CutToExcelCell(const QString& text)
{
    if (text.size() <= ExcelCellMaxLength)
        return text;
    qsizetype length = ExcelCellMaxLength;
    // The limit counts UTF-16 units. If the last unit kept is the first half of a surrogate pair,
    // it is dropped too, so the text ends one unit short of the limit instead of with half a
    // character.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

namespace {

QString xlsxErrorText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

// Captions go to sheet row 0 and data row r to sheet row r + 1. rowAt is called in rising order
// with an emptied list; what it throws is passed on after the cleanup.
void WriteXlsxFile(const QString& fileName, const QStringList& captions, int rowCount,
                   const std::function<void(int row, QStringList& cells)>& rowAt)
{
    const auto failed = [&](const QString& why) {
        return EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), why));
    };
    // The caption row takes one of the sheet's rows, hence the + 1. The test comes before any file
    // is touched.
    if (rowCount + 1 > int(LXW_ROW_MAX))
        throw failed(QStringLiteral("Too many rows for a worksheet"));

    // Written beside the target (same file system, so the rename is atomic), private until
    // it takes the target's place.
    const QString target = platform::resolveSymlinks(fileName);
    const QString temp = TemporarySaveName(target);
    QFile::remove(temp);
    const QByteArray tempPath = QFile::encodeName(temp);
    const QByteArray tmpDir = QFile::encodeName(QFileInfo(target).absolutePath());
    lxw_workbook_options options{};
    // In this mode the library writes out a row once a later one is begun, so rows have to be
    // written from top to bottom and cannot be revisited.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(tempPath.constData(), &options);
    if (!workbook)
        throw failed(QStringLiteral("Cannot create the workbook"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    lxw_error error = LXW_NO_ERROR;
    // The first error is kept and stops all further writing. Empty cells are skipped, but the
    // column still advances, so later cells stay under their captions.
    const auto write = [&](int row, const QStringList& cells, lxw_format* format) {
        for (qsizetype c = 0; c < cells.size() && error == LXW_NO_ERROR; ++c) {
            if (cells[c].isEmpty())
                continue;
            const QByteArray utf8 = CutToExcelCell(cells[c]).toUtf8();
            error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(c), utf8.constData(), format);
        }
    };
    try {
        write(0, captions, bold);
        QStringList cells;
        for (int r = 0; r < rowCount && error == LXW_NO_ERROR; ++r) {
            cells.clear();
            rowAt(r, cells);
            write(r + 1, cells, nullptr);
        }
    } catch (...) {
        // Closing frees the workbook but also writes the file, so the removal has to come after
        // it.
        workbook_close(workbook);
        QFile::remove(temp);
        throw;
    }
    if (error == LXW_NO_ERROR && !captions.isEmpty())
        worksheet_freeze_panes(sheet, 1, 0);
    // The file is put together during closing, so its result counts as well; an earlier error
    // takes precedence because it is the cause.
    const lxw_error closed = workbook_close(workbook); // frees the workbook in any case
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temp);
        throw failed(xlsxErrorText(error));
    }
    QString why;
    // The data is synced before the rename, so the target's name does not come to stand for
    // content that has not reached the disk.
    if (!platform::syncFileAndFolder(temp) || !platform::replaceFileAtomically(target, temp, &why)) {
        QFile::remove(temp);
        throw failed(why);
    }
}

// The window becomes the QObject parent and so deletes this object with itself.
TGridExcelExport::TGridExcelExport(QTableView* grid, TSongGridProxy* proxy, QWidget* window)
    : QObject(window), FGrid(grid), FProxy(proxy), FWindow(window)
{
}

void TGridExcelExport::btnExportToExcelClick()
{
    // A chooser that has been set replaces the dialog; an empty name from either one means
    // cancelled.
    const QString fileName = FChooseFile ? FChooseFile(FWindow) : [this] {
        QFileDialog dialog(FWindow);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Excel-Dateien (*.xlsx)"));
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    }();
    if (fileName.isEmpty())
        return;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ExportTo(fileName);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // Override cursors are stacked, so each exit restores once, here before the error is
        // reported.
        QApplication::restoreOverrideCursor();
        ReportException(e);
    }
}

void TGridExcelExport::ExportTo(const QString& fileName)
{
    if (!FGrid || !FProxy)
        return;
    // This hook runs before columns and rows are read, so changes it makes to the grid are still
    // exported.
    if (FBeforeReadingGrid)
        FBeforeReadingGrid();
    // The sort/filter model holds every row the grid shows in the grid's order, also those
    // of collapsed groups (it keeps the rows of a group together).
    QList<int> columns;
    QStringList captions;
    for (int logical : VisibleGridColumns(*FGrid->horizontalHeader())) {
        // Columns the proxy gives no grid column for are left out. Both lists grow together, which
        // keeps each caption above its own cells.
        if (FProxy->gridColumnOf(logical) < 0)
            continue;
        columns << logical;
        captions << FProxy->headerData(logical, Qt::Horizontal).toString();
    }
    const TSongGridProxy& proxy = *FProxy;
    WriteXlsxFile(fileName, captions, proxy.rowCount(), [&](int row, QStringList& cells) {
        for (int c : columns)
            cells << GridCellText(proxy.index(row, c), true);
    });
}

} // namespace tunelog
