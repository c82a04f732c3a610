#pragma once
// The "Print" command of the main window: the song grid printed through a preview whose
// design and style sheet the user can change; both are kept in the product data folder
// ("TunelogPrintDesign.cfg", "TunelogPrintDesignStyles.ini"), so the next print starts
// from the design in which the last preview was closed, and the chosen sheet's caption is
// kept as SelectedStyleSheetName of the program settings.
//
// The report shows Title, Key (as the grid shows it), Author and Musik, or with the
// program setting PrintVisibleColumns the grid's visible columns in their order; its rows
// are the rows the grid shows. The grid itself is only read, never changed.
//
// Failures: a design or style file that cannot be read is reported once and the print
// goes on with the shipped design (or the built-in style sheet); the damaged file is kept
// as "<name>.bad" when the new one is written. A file that cannot be written is reported,
// its old contents stay, and SelectedStyleSheetName is not changed.
//
// The command reads the grid view and the sort/filter model it was given; both must
// outlive it (the main window owns all three).
#include "app/report/GridReportLink.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QPrinter;
class QTableView;

namespace tunelog {

class TSongGridProxy;
struct TGridReportData;

class TGridPrintCommand : public QObject {
    Q_OBJECT
public:
    TGridPrintCommand(QTableView* grid, TSongGridProxy* proxy, QWidget* window);

    // The folder of the two design files (with a trailing "/"); GetProductDataFolder()
    // unless set.
    void SetDataFolder(const QString& folder) { FDataFolder = folder; }
    QString DesignFileName() const;
    QString StyleFileName() const;

    // Shows the preview for `printer` and returns when it closes. The default opens
    // TGridPrintPreview modally; tests print without a window instead.
    using PreviewRunner = std::function<void(TGridPrintCommand& command, QPrinter& printer)>;
    void SetPreviewRunner(PreviewRunner runner) { FPreviewRunner = std::move(runner); }

    // Runs before the grid is read (the main window commits an open cell editor there).
    void SetBeforeReadingGrid(std::function<void()> hook) { FBeforeReadingGrid = std::move(hook); }

    // Load design and style sheets, preview, save both and the chosen sheet's caption.
    void btnPrintClick();

    // One report generation: the columns chosen, the grid's rows read and painted onto the
    // printer. Returns the number of pages. A PDF file that cannot be written is reported
    // (nothing broken is left under its name) and gives 0.
    int PrintReport(QPrinter& printer);
    // The grid's logical columns the report shows now.
    QList<int> ReportColumns() const;
    TGridReportData GenerateReport() const;

    // The design and sheets of the print that runs (and of the last one afterwards).
    TGridReportLink& Link() { return FLink; }
    QList<TGridReportStyleSheet>& StyleSheets() { return FStyleSheets; }
    int SelectedStyleSheet() const { return FSelectedStyleSheet; }
    void SetSelectedStyleSheet(int index) { FSelectedStyleSheet = index; }

    // The preview's two commands: run the dialog and say whether anything changed.
    bool EditDesign(QPrinter& printer);
    bool EditStyleSheets();

private:
    void showPreview(QPrinter& printer);

    QPointer<QTableView> FGrid;
    QPointer<TSongGridProxy> FProxy;
    QPointer<QWidget> FWindow;
    QString FDataFolder;
    PreviewRunner FPreviewRunner;
    std::function<void()> FBeforeReadingGrid;
    TGridReportLink FLink;
    QList<TGridReportStyleSheet> FStyleSheets;
    int FSelectedStyleSheet = -1;
};

} // namespace tunelog
