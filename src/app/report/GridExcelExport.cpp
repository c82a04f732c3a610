/*
 * Turns the rows and visible columns of the song grid into an .xlsx workbook. The click handler
 * gets a file name and calls ExportTo, which settles the columns once and then hands WriteXlsxFile
 * a callback that fills one row at a time, so the sheet's content is never gathered in memory as a
 * whole. Each text passes through the cutting and XML helpers just before it is written. Failures
 * travel as exceptions up to the click handler, which shows them; the target is replaced only as
 * the very last step.
 */
#include "app/report/GridExcelExport.h"

#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/report/GridReportData.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/Exceptions.h"
#include "foundation/QKPersistent.h"
#include "platform/KnownFolders.h"
#include "platform/SafeFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace tunelog {

QString CutToExcelCell(const QString& text)
{
    if (text.size() <= ExcelCellMaxLength)
        return text;
    // Lengths count UTF-16 units. If the unit at index 32766 is the first half of a surrogate
    // pair, the cut moves back by one and 32,766 units remain, so the pair is dropped whole.
    qsizetype length = ExcelCellMaxLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString ExcelXmlText(const QString& text)
{
    // Judges a unit by its neighbours: a high surrogate needs a low one right after it, a low one
    // a high one right before it. At either end of the text the missing neighbour counts as no
    // partner.
    const auto forbidden = [](const QString& t, qsizetype i) {
        const char16_t c = t.at(i).unicode();
        if (c == 0 || c == 0xFFFE || c == 0xFFFF)
            return true;
        if (QChar::isHighSurrogate(c))
            return i + 1 >= t.size() || !t.at(i + 1).isLowSurrogate();
        if (QChar::isLowSurrogate(c))
            return i == 0 || !t.at(i - 1).isHighSurrogate();
        return false;
    };
    // Looks for the first forbidden unit, so that ordinary text is returned without a modified
    // copy being made.
    qsizetype i = 0;
    while (i < text.size() && !forbidden(text, i))
        ++i;
    if (i == text.size())
        return text;
    QString safe = text;
    // One unit replaces one unit, so indexes in both strings stay in step and a text already cut
    // to the cell limit does not grow. "A", a lone surrogate, "B" becomes "A", U+FFFD, "B".
    for (; i < safe.size(); ++i)
        if (forbidden(text, i))
            safe[i] = QChar::ReplacementCharacter;
    return safe;
}

namespace {

QString xlsxErrorText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

QVariant ExcelNumberCell(const QString& text)
{
    // The spaces are dropped only for the test and the number: " 42 " gives 42.0, while a text
    // that fails the test is returned with its spaces.
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return {};
    // "0" passes as a single digit, "007" stays text because its zeros would be lost, and "-5" or
    // "1.5" stay text because only the digits 0 to 9 count.
    const bool plain = digits.size() <= 15 && (digits.size() == 1 || digits.front() != QLatin1Char('0'))
                       && std::all_of(digits.cbegin(), digits.cend(),
                                      [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!plain)
        return text;
    // A double holds integers exactly up to 2^53, about 9.0e15, so 15 digits always fit.
    return double(digits.toLongLong());
}

void WriteXlsxFile(const QString& fileName, const QList<TXlsxColumn>& columns, int rowCount,
                   const std::function<void(int row, QVariantList& cells)>& rowAt)
{
    // Builds the exception but leaves the throw to the caller, so cleanup can come first. Both
    // values go into one arg() call, so a "%2" inside a file name is not taken for the
    // placeholder.
    const auto failed = [&](const QString& why) {
        return EFileError(
            TextById("IDS_FileCannotWrite", "Cannot write file \"%1\". %2")
                .arg(QDir::toNativeSeparators(fileName), why));
    };
    // The header takes one row of the sheet, hence the + 1. The test comes before any file is
    // touched.
    if (rowCount + 1 > int(LXW_ROW_MAX))
        throw failed(TextById("IDS_ExcelTooManyRows", "Too many rows for a worksheet"));

    // Written beside the target (same file system, so the rename is atomic), private until
    // it takes the target's place.
    const QString target = platform::resolveSymlinks(fileName);
    const QString temp = TemporarySaveName(target);
    // Clears away a file left under this name by an earlier run.
    QFile::remove(temp);
    const QByteArray tempPath = QFile::encodeName(temp);
    // Kept in a named variable because the options store only a raw pointer into it, which must
    // still be valid when the workbook is created.
    const QByteArray tmpDir = QFile::encodeName(QFileInfo(target).absolutePath());
    lxw_workbook_options options{};
    // In this mode a row is flushed once a later one is begun, so rows must be written from top to
    // bottom.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(tempPath.constData(), &options);
    if (!workbook)
        throw failed(TextById("IDS_ExcelCannotCreateWorkbook", "Cannot create the workbook"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    if (!sheet || !bold) { // no room for the sheet's own temporary file, or no memory
        workbook_close(workbook);
        QFile::remove(temp);
        throw failed(TextById("IDS_ExcelCannotCreateWorksheet", "Cannot create the worksheet"));
    }
    format_set_bold(bold);

    // Holds the first error of the library calls. Every loop below stops once it is set, and the
    // cleanup after closing turns it into the exception.
    lxw_error error = LXW_NO_ERROR;
    // Column widths go before the rows (the writer streams the rows).
    for (qsizetype c = 0; c < columns.size() && error == LXW_NO_ERROR; ++c)
        if (columns[c].widthPixels > 0)
            error = worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c), uint32_t(columns[c].widthPixels), nullptr);
    // The position in the list is the sheet column, so a skipped empty value leaves a gap and does
    // not shift the cells after it.
    const auto write = [&](int row, const QVariantList& cells, lxw_format* format) {
        for (qsizetype c = 0; c < cells.size() && error == LXW_NO_ERROR; ++c) {
            const QVariant& cell = cells[c];
            switch (cell.typeId()) {
            case QMetaType::Double:
            case QMetaType::Int:
            case QMetaType::LongLong:
                error = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(c), cell.toDouble(), format);
                break;
            case QMetaType::QString: {
                const QString text = cell.toString();
                if (text.isEmpty())
                    break;
                // Cutting comes first because the library refuses an overlong string with an
                // error, which would end the whole export.
                const QByteArray utf8 = ExcelXmlText(CutToExcelCell(text)).toUtf8();
                error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(c), utf8.constData(), format);
                break;
            }
            default: // empty
                break;
            }
        }
    };
    // The row callback is the caller's code and may throw. The workbook is a plain C object that
    // no destructor frees, so it has to be closed here before the exception goes on.
    try {
        QVariantList cells;
        for (const TXlsxColumn& column : columns)
            cells << column.caption;
        write(0, cells, bold);
        for (int r = 0; r < rowCount && error == LXW_NO_ERROR; ++r) {
            cells.clear();
            rowAt(r, cells);
            // Data row 0 lands in sheet row 1, below the captions.
            write(r + 1, cells, nullptr);
        }
    } catch (...) {
        workbook_close(workbook);
        QFile::remove(temp);
        throw;
    }
    if (error == LXW_NO_ERROR && !columns.isEmpty())
        worksheet_freeze_panes(sheet, 1, 0);
    // Closing is what assembles the file at the temporary path, so its result counts as well; an
    // earlier error keeps precedence as the reason shown.
    const lxw_error closed = workbook_close(workbook); // frees the workbook in any case
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temp);
        throw failed(xlsxErrorText(error));
    }
    QString why;
    // The content is synced to disk before the rename, so that a crash shortly afterwards does not
    // leave the target's name on incomplete data.
    if (!platform::syncFileAndFolder(temp) || !platform::replaceFileAtomically(target, temp, &why)) {
        QFile::remove(temp);
        throw failed(why);
    }
}

TGridExcelExport::TGridExcelExport(QTableView* grid, TSongGridProxy* proxy, QWidget* window)
    : QObject(window), FGrid(grid), FProxy(proxy), FWindow(window)
{
}

QString TGridExcelExport::StartFolder()
{
    const QString last = IniPXT ? IniPXT->ExcelExportFolder() : QString();
    // The remembered folder may have been deleted or be on a drive that is gone; isDir() is false
    // then and the next choice is tried.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = platform::knownFolderPath(platform::KnownFolder::Documents, false);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void TGridExcelExport::btnExportToExcelClick()
{
    // A chooser that was set replaces the whole dialog; otherwise the lambda runs at once and
    // gives an empty string on cancel.
    const QString fileName = FChooseFile ? FChooseFile(FWindow) : [this] {
        QFileDialog dialog(FWindow);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Excel-Dateien (*.xlsx)"));
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.setDirectory(StartFolder());
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    }();
    if (fileName.isEmpty())
        return;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ExportTo(fileName);
        QApplication::restoreOverrideCursor();
        if (IniPXT)
            IniPXT->SetExcelExportFolder(QFileInfo(fileName).absolutePath());
    } catch (const std::exception& e) {
        // The wait cursor is taken off before the error dialog opens, so it does not cover the
        // dialog.
        QApplication::restoreOverrideCursor();
        ReportException(e);
    }
}

void TGridExcelExport::ExportTo(const QString& fileName)
{
    if (!FGrid || !FProxy)
        return;
    // Has to run before columns and row count are read, since committing an edit can change what
    // the grid holds.
    if (FBeforeReadingGrid)
        FBeforeReadingGrid();
    // The sort/filter model holds every row the grid shows in the grid's order, also those
    // of collapsed groups (it keeps the rows of a group together).
    struct Column {
        int logical;
        TSongColumnKind kind;
        bool numbers;
    };
    // Both lists are filled in step: entry i of one describes the same sheet column as entry i of
    // the other, and a skipped column is missing from both.
    QList<Column> columns;
    QList<TXlsxColumn> sheetColumns;
    const QHeaderView& header = *FGrid->horizontalHeader();
    // On a 144 dpi screen the scale is 1.5, so a section 150 pixels wide becomes 100 in the sheet.
    const double scale = FGrid->logicalDpiX() / 96.0; // spreadsheet widths count pixels at 96 dpi
    for (int logical : VisibleGridColumns(header)) {
        const int grid = FProxy->gridColumnOf(logical);
        if (grid < 0)
            continue;
        columns << Column{logical, songGridColumns()[grid].kind, songGridColumnHoldsNumbers(grid)};
        sheetColumns << TXlsxColumn{FProxy->headerData(logical, Qt::Horizontal).toString(),
                                    int(std::nearbyint(header.sectionSize(logical) / scale))};
    }
    const TSongGridProxy& proxy = *FProxy;
    const QString yes = qtTrId("IDS_Yes");
    const QString no = qtTrId("IDS_No");
    // Called once per row in ascending order; exactly one value is appended per column, even an
    // empty one, to keep the cells under their captions.
    WriteXlsxFile(fileName, sheetColumns, proxy.rowCount(), [&](int row, QVariantList& cells) {
        for (const Column& c : columns) {
            const QModelIndex index = proxy.index(row, c.logical);
            // Check boxes and quality checks carry their meaning in the check state and the tool
            // tip, so those roles are read instead of the cell text.
            if (c.kind == TSongColumnKind::CheckBox)
                cells << (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? yes : no);
            else if (c.kind == TSongColumnKind::QACheck)
                cells << index.data(Qt::ToolTipRole).toString();
            else if (c.numbers)
                cells << ExcelNumberCell(GridCellText(index, true));
            else
                cells << GridCellText(index, true);
        }
    });
}

} // namespace tunelog
