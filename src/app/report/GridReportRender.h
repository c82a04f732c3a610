#pragma once
// Paints a grid report onto printer pages: the page header, the report title, the column
// headers on every page (wrapped onto up to three lines), the rows (group headers as bands
// across the page, alternate rows tinted, long cell texts wrapped onto up to three lines),
// and the page footer with its fields filled in.
//
// The design decides the page (paper, orientation, margins, header and footer distances);
// the printer is set up from it with ApplyReportPageLayout and whatever the user changes in
// the page setup is taken back with TakeReportPageLayout. The printer paints the whole
// paper (full-page mode); the margins are kept by the painting.
#include "app/report/GridReportData.h"
#include "app/report/GridReportLink.h"

#include <QDateTime>

class QPagedPaintDevice;
class QPrinter;

namespace tunelog {

// The printer's page and document name from the design (the name shortened by
// WindowTitleText: the preview shows it in its title).
void ApplyReportPageLayout(const TGridReportLink& link, QPrinter& printer);
void TakeReportPageLayout(const QPrinter& printer, TGridReportLink& link);

// A text fit for a window title or a print job's name: one line (line breaks and other
// control characters become blanks), at most MaxWindowTitleLength characters, ending in
// "…" when it was cut.
inline constexpr qsizetype MaxWindowTitleLength = 200;
QString WindowTitleText(const QString& text);

// Fills the fields of a page header or footer text: "[Page # of Pages #]" (the text of
// IDS_PrintPageOfPages), "[Page #]", "[Pages #]", "[Date Printed]", "[Time Printed]".
QString ExpandReportFields(const QString& text, int page, int pages, const QDateTime& printed);

// What the print dialog asks of the pages beyond the design: which of them, in what order,
// how many copies and whether in shades of grey.
struct TReportPrintOptions {
    int firstPage = 0; // from 1; 0 = from the first
    int lastPage = 0;  // 0 = to the last
    int copies = 1;
    bool collate = true;        // copy after copy (1 2 3 1 2 3), else each page repeated (1 1 2 2 3 3)
    bool lastPageFirst = false; // each copy's pages from the last to the first
    bool grayscale = false;     // every colour and image as its shade of grey
};

class TGridReportRenderer {
public:
    // `sheet` may be null: the built-in look without a style sheet.
    TGridReportRenderer(const TGridReportLink& link, const TGridReportStyleSheet* sheet, const TGridReportData& data);

    // Paints the report (only the pages of the printer's page range when it has one) and
    // returns the number of pages of the whole report. A printer that cannot be painted
    // on (no printer) gives 0. The printer's colour mode is kept: in greyscale every colour
    // and image is painted in grey. A printer that writes a PDF file gets the file through
    // a temporary file beside it and a rename: a file that cannot be written (full disk, no
    // folder) raises EFileError and whatever had the name stays as it was. The file holds
    // the printer's copies, collated or not, in its page order (a PDF file has no print
    // system to make them); a real printer's print system makes those itself.
    int print(QPrinter& printer, const QDateTime& printed = QDateTime::currentDateTime());

    // Paints the pages `options` asks for onto `device` at `dpi`, the paper being the
    // device's whole page. Returns the number of pages of the whole report, 0 when the
    // device cannot be painted on.
    //
    // Columns keep the grid's widths, or with the design's AutoWidth share the page width;
    // no column is narrower than its widest number, so numbers never break. Columns that
    // do not fit the page width (without AutoWidth, or when even the numbers' widths do not
    // fit) continue on pages to the right: the pages go across first, then down, every page
    // with its column headers and, when the report has one, the column that repeats across
    // (the title) at its left; the page numbers count them all. A cell breaks where Unicode
    // line breaking allows (between words, after a hyphen, between the characters of
    // Chinese or Japanese text), never inside a word; a word wider than its cell is elided
    // with "…", and check boxes and images are scaled down (never up) to stay inside their
    // cells.
    int paint(QPagedPaintDevice& device, int dpi, const TReportPrintOptions& options,
              const QDateTime& printed = QDateTime::currentDateTime());

private:
    const TGridReportLink& m_link;
    const TGridReportStyleSheet* m_sheet;
    const TGridReportData& m_data;
};

} // namespace tunelog
