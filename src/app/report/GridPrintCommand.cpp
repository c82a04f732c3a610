#include "app/report/GridPrintCommand.h"

#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/report/GridReportData.h"
#include "app/report/GridReportDialogs.h"
#include "app/report/GridReportRender.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPrinter>
#include <QTableView>

namespace tunelog {

namespace {

// Keeps a copy of a file that could not be read as "<name>.bad" (replacing an older one; at
// most `maxBytes` of a plain file), so the new file written in its place does not destroy what
// the user may still want. Raises EFileError when no copy could be made: the file then stays.
void keepDamagedFile(const QString& fileName, qint64 maxBytes)
{
    bool kept = false;
    const QString said = KeepDamagedFileCopy(fileName, maxBytes, &kept);
    if (!kept)
        throw EFileError(said);
}

} // namespace

TGridPrintCommand::TGridPrintCommand(QTableView* grid, TSongGridProxy* proxy, QWidget* window)
    : QObject(window), FGrid(grid), FProxy(proxy), FWindow(window)
{
}

QString TGridPrintCommand::DesignFileName() const
{
    return (FDataFolder.isEmpty() ? GetProductDataFolder() : FDataFolder) + kPrintDesignFileName;
}

QString TGridPrintCommand::StyleFileName() const
{
    return (FDataFolder.isEmpty() ? GetProductDataFolder() : FDataFolder) + kPrintStyleFileName;
}

void TGridPrintCommand::btnPrintClick()
{
    const QString designFile = DesignFileName();
    const QString styleFile = StyleFileName();

    // The design and the sheets; what cannot be read is reported once, and the print goes
    // on with the shipped design and the built-in sheet.
    QStringList problems;
    bool designDamaged = false;
    bool stylesDamaged = false;
    FLink = TGridReportLink();
    if (QFileInfo::exists(designFile)) {
        try {
            LoadReportLinkFromFile(FLink, designFile);
        } catch (const std::exception& e) {
            designDamaged = true;
            problems << qtTrId("IDS_PrintDesignUnreadable").arg(ExceptionMessage(e));
        }
    }
    FStyleSheets = {BuiltInStyleSheet()};
    if (QFileInfo::exists(styleFile)) {
        try {
            FStyleSheets = LoadStyleSheets(styleFile);
        } catch (const std::exception& e) {
            stylesDamaged = true;
            problems << qtTrId("IDS_PrintStylesUnreadable").arg(ExceptionMessage(e));
        }
    }
    FSelectedStyleSheet = ChooseStyleSheet(FStyleSheets, IniPXT->SelectedStyleSheetName());
    if (!problems.isEmpty())
        ReportError(problems.join(QStringLiteral("\n\n")));

    {
        QPrinter printer(QPrinter::HighResolution);
        ApplyReportPageLayout(FLink, printer);
        if (FPreviewRunner)
            FPreviewRunner(*this, printer);
        else
            showPreview(printer);
        TakeReportPageLayout(printer, FLink);
    }

    // Both files are written whole through a temporary file; a failure is reported and the
    // chosen sheet's caption is then not taken over.
    problems.clear();
    try {
        if (designDamaged)
            keepDamagedFile(designFile, kMaxPrintDesignFileSize);
        SaveReportLinkToFile(FLink, designFile);
    } catch (const std::exception& e) {
        problems << qtTrId("IDS_PrintDesignNotSaved").arg(ExceptionMessage(e));
    }
    try {
        if (stylesDamaged)
            keepDamagedFile(styleFile, kMaxPrintStyleFileSize);
        SaveStyleSheets(styleFile, FStyleSheets);
    } catch (const std::exception& e) {
        problems << qtTrId("IDS_PrintDesignNotSaved").arg(ExceptionMessage(e));
    }
    if (!problems.isEmpty()) {
        ReportError(problems.join(QStringLiteral("\n\n")));
        return;
    }
    if (FSelectedStyleSheet >= 0 && FSelectedStyleSheet < FStyleSheets.size())
        IniPXT->SetSelectedStyleSheetName(FStyleSheets[FSelectedStyleSheet].caption);
}

void TGridPrintCommand::showPreview(QPrinter& printer)
{
    TGridPrintPreview preview(&printer, FWindow, [this, &printer] { return EditDesign(printer); },
                              [this] { return EditStyleSheets(); });
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintReport(*p); });
    preview.resize(900, 700);
    preview.exec();
}

bool TGridPrintCommand::EditDesign(QPrinter& printer)
{
    TakeReportPageLayout(printer, FLink);
    TReportDesignDialog dialog(FLink, FWindow ? FWindow->window() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const TGridReportLink changed = dialog.design();
    try {
        changed.Validate();
    } catch (const std::exception&) {
        ReportError(qtTrId("IDS_PrintDesignInvalid"));
        return false;
    }
    FLink = changed;
    ApplyReportPageLayout(FLink, printer);
    return true;
}

bool TGridPrintCommand::EditStyleSheets()
{
    TStyleSheetsDialog dialog(FStyleSheets, FSelectedStyleSheet, FWindow ? FWindow->window() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    FStyleSheets = dialog.sheets();
    FSelectedStyleSheet = dialog.selected();
    return true;
}

QList<int> TGridPrintCommand::ReportColumns() const
{
    QList<int> columns;
    if (!FGrid || !FProxy)
        return columns;
    if (IniPXT->PrintVisibleColumns()) {
        for (int logical : VisibleGridColumns(*FGrid->horizontalHeader()))
            if (FProxy->gridColumnOf(logical) >= 0)
                columns << logical;
        return columns;
    }
    for (const char* field : {"Title", "Key", "Author", "Musik"}) {
        const int logical = FProxy->sourceColumnOf(songGridColumnByField(QString::fromLatin1(field)));
        if (logical >= 0)
            columns << logical;
    }
    return columns;
}

TGridReportData TGridPrintCommand::GenerateReport() const
{
    if (!FGrid || !FGrid->model())
        return {};
    if (FBeforeReadingGrid)
        FBeforeReadingGrid();
    const QList<int> columns = ReportColumns();
    const QHeaderView* header = FGrid->horizontalHeader();
    const double scale = FGrid->logicalDpiX() / 96.0;
    QList<int> widths;
    for (int logical : columns) {
        // A column the grid hides has no width there: its width of the grid's design.
        const int shown = header->isSectionHidden(logical) ? 0 : header->sectionSize(logical);
        widths << (shown > 0 ? shown : int(songGridColumnWidth(FProxy->gridColumnOf(logical)) * scale));
    }
    TGridReportData data = CollectGridReportData(*FGrid->model(), columns, widths);
    // A report wider than the page repeats the song's title on every page across.
    const int title = FProxy->sourceColumnOf(colTitle);
    for (qsizetype i = 0; i < columns.size(); ++i)
        data.columns[i].repeatAcross = columns[i] == title;
    return data;
}

int TGridPrintCommand::PrintReport(QPrinter& printer)
{
    // The page as the user left it in the preview's page setup belongs to the design.
    TakeReportPageLayout(printer, FLink);
    const TGridReportData data = GenerateReport();
    const TGridReportStyleSheet* sheet =
        FSelectedStyleSheet >= 0 && FSelectedStyleSheet < FStyleSheets.size() ? &FStyleSheets[FSelectedStyleSheet] : nullptr;
    try {
        return TGridReportRenderer(FLink, sheet, data).print(printer);
    } catch (const std::exception& e) {
        ReportError(qtTrId("IDS_PrintFileNotWritten").arg(ExceptionMessage(e)));
        return 0;
    }
}

} // namespace tunelog
