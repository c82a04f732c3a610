#pragma once
// Paints a grid report onto printer pages: the page header, the report title, the column
// headers on every page, the rows (group headers as bands across the page, alternate rows
// tinted, long cell texts wrapped onto up to three lines), and the page footer with its
// fields filled in.
//
// The design decides the page (paper, orientation, margins, header and footer distances);
// the printer is set up from it with ApplyReportPageLayout and whatever the user changes in
// the page setup is taken back with TakeReportPageLayout. The printer paints the whole
// paper (full-page mode); the margins are kept by the painting.
#include "app/GridReportData.h"
#include "app/GridReportLink.h"

#include <QDateTime>

class QPrinter;

namespace tunelog {

void ApplyReportPageLayout(const TGridReportLink& link, QPrinter& printer);
void TakeReportPageLayout(const QPrinter& printer, TGridReportLink& link);

// Fills the fields of a page header or footer text: "[Page # of Pages #]" (the text of
// IDS_PrintPageOfPages), "[Page #]", "[Pages #]", "[Date Printed]", "[Time Printed]".
QString ExpandReportFields(const QString& text, int page, int pages, const QDateTime& printed);

class TGridReportRenderer {
public:
    // `sheet` may be null: the built-in look without a style sheet.
    TGridReportRenderer(const TGridReportLink& link, const TGridReportStyleSheet* sheet, const TGridReportData& data);

    // Paints the report (only the pages of the printer's page range when it has one) and
    // returns the number of pages of the whole report. A printer that cannot be painted
    // on (no output file, no printer) gives 0.
    int print(QPrinter& printer, const QDateTime& printed = QDateTime::currentDateTime());

private:
    const TGridReportLink& m_link;
    const TGridReportStyleSheet* m_sheet;
    const TGridReportData& m_data;
};

} // namespace tunelog
