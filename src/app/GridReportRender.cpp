/*
 * Lays out a grid report and paints it on a printer, after converting the page settings between
 * the report design and the printer. Lengths in the design are thousandths of a millimetre and
 * column widths are screen pixels; both are turned into printer dots at the printer's resolution.
 * Printing runs in two passes: the first wraps cell texts, fixes each row's height and collects
 * the row index at which each page starts, the second paints from those stored results. Both
 * passes must use the same fonts, paddings and title and header heights, otherwise rows run past
 * the page breaks chosen for them. The page layout has to be applied to the printer before
 * printing, because the paper size is read back from the printer while the margins come from the
 * design.
 */
#include "app/GridReportRender.h"

#include "app/TunelogTexts.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <cmath>

namespace tunelog {

namespace {

// Bounds the height of a data row: at most three line spacings plus the padding, however long a
// cell text is.
constexpr int kMaxCellLines = 3;
constexpr quint32 kGridLineColor = 0xC0C0C0;

// Colours keep red in the lowest byte and blue in the third, the reverse of the usual RGB
// notation: 0x0000FF is pure red, 0xFF0000 pure blue.
QColor toQColor(qint32 bbggrr)
{
    return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

// 25.4 mm are one inch, so 12700 thousandths at 600 dpi give 12.7 / 25.4 * 600 = 300 dots.
double mmToPixels(qint32 thousandths, int dpi)
{
    return thousandths / 1000.0 / 25.4 * dpi;
}

// Rounds instead of truncating: a size that comes back from the printer as 209.9999999 mm must
// become 210000, not 209999.
qint32 mmToThousandths(double mm)
{
    return qint32(std::nearbyint(mm * 1000.0));
}

// A part of the report: its font, text colour and background (invalid = none).
struct PartLook {
    QFont font;
    QColor text;
    QColor background;
};

// Merges a sheet's style with the fallbacks, each property by its own rule. The font is taken from
// the style only when it names one, and the text colour only when it is a real colour; otherwise
// the fallback font's colour is used.
PartLook lookOf(const TGridReportStyleSheet* sheet, TReportStyleKind kind, const TReportFont& fallbackFont,
                qint32 fallbackBackground)
{
    PartLook look;
    const TReportStyle* style = sheet ? &sheet->style(kind) : nullptr;
    TReportFont font = fallbackFont;
    if (style && !style->fontName.isEmpty()) {
        font.FName = style->fontName;
        font.FHeight = style->fontHeight;
        font.FStyle = style->fontStyle;
    }
    look.font = font.toQFont();
    look.text = toQColor(style && style->textColor != clDefault && style->textColor != clNone ? style->textColor : font.FColor);
    // A sheet decides the background alone: its clNone removes the fill even where the fallback
    // has a colour. The fallback counts only without a sheet.
    const qint32 background = style ? style->color : fallbackBackground;
    if (background != clNone && background != clDefault)
        look.background = toQColor(background);
    return look;
}

// The lines of a cell text within `width`: one line when it fits, else wrapped at word
// boundaries onto up to kMaxCellLines lines, the last one elided when text is left over.
QStringList wrapCell(const QString& text, const QFont& font, const QFontMetricsF& metrics, double width,
                     QPaintDevice* device)
{
    if (text.isEmpty())
        return {};
    // Line feeds become the separator at which QTextLayout breaks a line. A carriage return turns
    // into a space, which the trimming below removes again at a line's end.
    QString plain = text;
    plain.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (!plain.contains(QChar::LineSeparator) && metrics.horizontalAdvance(plain) <= width)
        return {plain};
    // The layout measures for the same device as the metrics passed in; with screen metrics the
    // lines would not match `width`, which is in printer dots.
    QTextLayout layout(plain, font, device);
    QTextOption option;
    // Breaks inside a word only when the word alone is wider than the cell, so a long word cannot
    // run into the next column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes everything that is left, with its line breaks as spaces,
        // and is elided only if that is too wide. "a\nb\nc\nd" gives "a", "b" and "c d".
        if (lines.size() == kMaxCellLines - 1) {
            const QString rest = plain.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << plain.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

void ApplyReportPageLayout(const TGridReportLink& link, QPrinter& printer)
{
    // The paper size is given as for portrait; the orientation passed to the page layout turns it.
    // TakeReportPageLayout reads the unturned size back, so a landscape page survives the round
    // trip without swapping its sides.
    const QPageSize size(QSizeF(link.FPaperWidth / 1000.0, link.FPaperHeight / 1000.0), QPageSize::Millimeter,
                         QString(), QPageSize::FuzzyMatch);
    const QMarginsF margins(link.FMarginLeft / 1000.0, link.FMarginTop / 1000.0, link.FMarginRight / 1000.0,
                            link.FMarginBottom / 1000.0);
    printer.setPageLayout(QPageLayout(size, link.FOrientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      margins, QPageLayout::Millimeter));
    printer.setFullPage(true); // after the layout, which brings a mode of its own
    printer.setDocName(link.FDocumentCaption);
}

void TakeReportPageLayout(const QPrinter& printer, TGridReportLink& link)
{
    const QPageLayout layout = printer.pageLayout();
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    // All changes go to a copy, which replaces `link` only once Validate has accepted it. A
    // rejected page therefore leaves no mixture of old and new sizes, and fields the printer does
    // not know keep their values.
    TGridReportLink taken = link;
    taken.FPaperWidth = mmToThousandths(size.width());
    taken.FPaperHeight = mmToThousandths(size.height());
    taken.FOrientation = layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    taken.FMarginLeft = mmToThousandths(margins.left());
    taken.FMarginTop = mmToThousandths(margins.top());
    taken.FMarginRight = mmToThousandths(margins.right());
    taken.FMarginBottom = mmToThousandths(margins.bottom());
    try {
        taken.Validate();
        link = taken;
    } catch (const Exception&) {
        // A page the report cannot be laid out on keeps the design's own page.
    }
}

QString ExpandReportFields(const QString& text, int page, int pages, const QDateTime& printed)
{
    // Each field starts with a bracket, so a text without one needs no locale and no replacing.
    if (!text.contains(QLatin1Char('[')))
        return text;
    // Dates and times follow the program's language when that is German, otherwise the default
    // locale.
    const QLocale locale = germanLanguageActive() ? QLocale(QLocale::German, QLocale::Germany) : QLocale();
    QString out = text;
    out.replace(QLatin1String("[Page # of Pages #]"), qtTrId("IDS_PrintPageOfPages").arg(page).arg(pages));
    out.replace(QLatin1String("[Page #]"), QString::number(page));
    out.replace(QLatin1String("[Pages #]"), QString::number(pages));
    out.replace(QLatin1String("[Date Printed]"), locale.toString(printed.date(), QLocale::ShortFormat));
    out.replace(QLatin1String("[Time Printed]"), locale.toString(printed.time(), QLocale::ShortFormat));
    return out;
}

// Keeps references and a pointer, no copies: link, sheet and data must outlive the renderer and
// stay unchanged while print runs.
TGridReportRenderer::TGridReportRenderer(const TGridReportLink& link, const TGridReportStyleSheet* sheet,
                                         const TGridReportData& data)
    : m_link(link), m_sheet(sheet), m_data(data)
{
}

// Measures everything before the painter begins, because the fields "[Pages #]" need the page
// count already on the first page.
int TGridReportRenderer::print(QPrinter& printer, const QDateTime& printed)
{
    // The painting keeps the margins itself (a page setup may have switched the mode back).
    printer.setFullPage(true);
    const int dpi = printer.resolution();
    // At 600 dpi this is 6.25, so a column of 100 screen pixels becomes 625 dots wide.
    const double px = dpi / 96.0; // one pixel of the screen design
    const QSizeF paper = printer.pageLayout().fullRectPixels(dpi).size();
    // In full-page mode the origin is the corner of the paper, so the margins are offsets within
    // this rectangle's coordinates.
    const QRectF body(mmToPixels(m_link.FMarginLeft, dpi), mmToPixels(m_link.FMarginTop, dpi),
                      paper.width() - mmToPixels(m_link.FMarginLeft, dpi) - mmToPixels(m_link.FMarginRight, dpi),
                      paper.height() - mmToPixels(m_link.FMarginTop, dpi) - mmToPixels(m_link.FMarginBottom, dpi));
    const double pad = 2 * px;

    const TReportFont defaultFont(QStringLiteral("Tahoma"), -11, 0, 0);
    const PartLook title = lookOf(m_sheet, TReportStyleKind::Title, m_link.FTitleFont, clNone);
    const PartLook header = lookOf(m_sheet, TReportStyleKind::Header, defaultFont, 0xE0E0E0);
    const PartLook content = lookOf(m_sheet, TReportStyleKind::Content, defaultFont, clNone);
    const PartLook contentEven = lookOf(m_sheet, TReportStyleKind::ContentEven, defaultFont, clNone);
    const PartLook group = lookOf(m_sheet, TReportStyleKind::Group, defaultFont, 0xF0F0F0);
    // Gets no sheet on purpose of the call: page header and footer keep the default font and no
    // background, whichever sheet is chosen.
    const PartLook pageTexts = lookOf(nullptr, TReportStyleKind::Content, defaultFont, clNone);
    const QFontMetricsF titleMetrics(title.font, &printer);
    const QFontMetricsF headerMetrics(header.font, &printer);
    const QFontMetricsF contentMetrics(content.font, &printer);
    const QFontMetricsF evenMetrics(contentEven.font, &printer);
    const QFontMetricsF groupMetrics(group.font, &printer);
    const QFontMetricsF pageMetrics(pageTexts.font, &printer);

    // Column widths: the grid's widths, fitted to the page width when asked (or when they
    // would not fit).
    QList<double> widths;
    double total = 0;
    for (const TGridReportColumn& c : m_data.columns) {
        // A width of zero counts as one pixel, so `total` is above zero as soon as there is a
        // column and the scaling below never divides by zero.
        widths << qMax(1, c.width) * px;
        total += widths.last();
    }
    // One factor for all columns keeps their proportions: widths of 600 and 400 on a body of 800
    // become 480 and 320. Auto width also stretches a narrow grid; without it a grid that fits
    // keeps its widths.
    if (total > 0 && (m_link.FAutoWidth || total > body.width()))
        for (double& w : widths)
            w *= body.width() / total;

    // Pass 1: each row's lines and height, then the page breaks.
    struct RowLayout {
        QList<QStringList> lines;
        double height = 0;
        bool alternate = false; // a data row in the alternate-row look
    };
    // Runs parallel to m_data.rows: the same index serves both lists, in the page breaks and in
    // the painting.
    std::vector<RowLayout> rowLayouts(m_data.rows.size());
    int dataIndex = 0;
    for (size_t r = 0; r < m_data.rows.size(); ++r) {
        const TGridReportRow& row = m_data.rows[r];
        RowLayout& layout = rowLayouts[r];
        if (row.groupLevel >= 0) {
            layout.height = groupMetrics.height() + 2 * pad;
            continue;
        }
        // Only data rows are counted, so the alternation runs on across group bands: data, data,
        // group, data gives plain, alternate, band, plain.
        layout.alternate = dataIndex++ % 2 == 1;
        const PartLook& look = layout.alternate ? contentEven : content;
        const QFontMetricsF& metrics = layout.alternate ? evenMetrics : contentMetrics;
        // Starts at one because an empty text wraps to no lines; a row of empty cells still gets
        // the height of one line.
        int lineCount = 1;
        for (qsizetype c = 0; c < row.cells.size() && c < widths.size(); ++c) {
            QStringList lines = wrapCell(row.cells[c].text, look.font, metrics, widths[c] - 2 * pad, &printer);
            lineCount = qMax(lineCount, int(lines.size()));
            // Adds an entry even for an empty text, so that the index in `lines` stays the column
            // index.
            layout.lines << lines;
        }
        layout.height = lineCount * metrics.lineSpacing() + 2 * pad;
    }
    const double titleHeight = m_link.FReportTitle.isEmpty() ? 0 : titleMetrics.height() + 6 * px;
    const double headerHeight = headerMetrics.height() + 2 * pad;
    // Takes a page index from 0, whereas the painting loop counts pages from 1 and passes `page -
    // 1`.
    const auto hasTitle = [&](int page) {
        return m_link.FTitleMode == tmOnEveryTopPage || (m_link.FTitleMode == tmOnFirstPage && page == 0);
    };
    // Starts with one page, so a report without rows still prints its title and column headers.
    std::vector<size_t> pageStarts{0};
    {
        double y = (hasTitle(0) ? titleHeight : 0) + headerHeight;
        for (size_t r = 0; r < rowLayouts.size(); ++r) {
            // A row that ends exactly at the bottom stays on the page. The second condition keeps
            // a row higher than a whole page where it is when it already comes first; otherwise a
            // page without rows would precede it.
            if (y + rowLayouts[r].height > body.height() && r > pageStarts.back()) {
                pageStarts.push_back(r);
                y = (hasTitle(int(pageStarts.size()) - 1) ? titleHeight : 0) + headerHeight;
            }
            y += rowLayouts[r].height;
        }
    }
    const int pages = int(pageStarts.size());

    // Pass 2: painting.
    int firstPage = 1;
    int lastPage = pages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        firstPage = qMax(1, printer.fromPage());
        // An end page of 0 means up to the last page.
        lastPage = qMin(pages, printer.toPage() > 0 ? printer.toPage() : pages);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    QPen gridPen(toQColor(kGridLineColor));
    gridPen.setWidthF(px * 0.75);

    const auto drawPageTitles = [&](const TReportPageTitles& titles, double top, double bottom, int page) {
        painter.setFont(pageTexts.font);
        painter.setPen(pageTexts.text);
        const QRectF box(body.left(), top, body.width(), bottom - top);
        // Tells header from footer by the box: the footer's begins at the bottom of the body, so
        // its text sits at the lower edge, away from the rows.
        const int vertical = top < body.top() ? Qt::AlignTop : Qt::AlignBottom;
        painter.drawText(box, Qt::AlignLeft | vertical, ExpandReportFields(titles.FLeft, page, pages, printed));
        painter.drawText(box, Qt::AlignHCenter | vertical, ExpandReportFields(titles.FCenter, page, pages, printed));
        painter.drawText(box, Qt::AlignRight | vertical, ExpandReportFields(titles.FRight, page, pages, printed));
    };
    // Paints with the font and pen set by the caller. Of the column's alignment only the
    // horizontal part is used; the lines are stacked from the top of the cell.
    const auto drawCellText = [&](const QRectF& cell, const QStringList& lines, const QFontMetricsF& metrics,
                                  Qt::Alignment alignment) {
        double y = cell.top() + pad;
        for (const QString& line : lines) {
            painter.drawText(QRectF(cell.left() + pad, y, cell.width() - 2 * pad, metrics.lineSpacing()),
                             int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
            y += metrics.lineSpacing();
        }
    };

    bool firstPainted = true;
    for (int page = firstPage; page <= lastPage; ++page) {
        // Beginning the painter already opens the first sheet. A new page is therefore requested
        // only between pages, also when the range starts at a later one.
        if (!firstPainted)
            printer.newPage();
        firstPainted = false;
        drawPageTitles(m_link.FPageHeader, mmToPixels(m_link.FMarginHeader, dpi), body.top(), page);
        drawPageTitles(m_link.FPageFooter, body.bottom(), paper.height() - mmToPixels(m_link.FMarginFooter, dpi), page);

        double y = body.top();
        if (hasTitle(page - 1) && titleHeight > 0) {
            const QRectF box(body.left(), y, body.width(), titleHeight);
            if (title.background.isValid())
                painter.fillRect(box, title.background);
            painter.setFont(title.font);
            painter.setPen(title.text);
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_link.FReportTitle);
            y += titleHeight;
        }
        // Column headers.
        double x = body.left();
        painter.setFont(header.font);
        for (qsizetype c = 0; c < widths.size(); ++c) {
            const QRectF cell(x, y, widths[c], headerHeight);
            if (header.background.isValid())
                painter.fillRect(cell, header.background);
            // Set anew for each cell, because the grid pen of the previous cell's frame is still
            // active.
            painter.setPen(header.text);
            drawCellText(cell, {headerMetrics.elidedText(m_data.columns[c].caption, Qt::ElideRight, widths[c] - 2 * pad)},
                         headerMetrics, m_data.columns[c].alignment);
            painter.setPen(gridPen);
            painter.drawRect(cell);
            x += widths[c];
        }
        y += headerHeight;

        // Rows.
        const size_t end = size_t(page) < pageStarts.size() ? pageStarts[page] : m_data.rows.size();
        for (size_t r = pageStarts[page - 1]; r < end; ++r) {
            const TGridReportRow& row = m_data.rows[r];
            const RowLayout& layout = rowLayouts[r];
            if (row.groupLevel >= 0) {
                const QRectF band(body.left(), y, body.width(), layout.height);
                if (group.background.isValid())
                    painter.fillRect(band, group.background);
                painter.setFont(group.font);
                painter.setPen(group.text);
                // Only the text moves in, 12 screen pixels per level; fill and frame keep the full
                // body width.
                const double indent = row.groupLevel * 12 * px;
                drawCellText(band.adjusted(indent, 0, 0, 0),
                             {groupMetrics.elidedText(row.groupText, Qt::ElideRight, band.width() - indent - 2 * pad)},
                             groupMetrics, Qt::AlignLeft);
                painter.setPen(gridPen);
                painter.drawRect(band);
                y += layout.height;
                continue;
            }
            const PartLook& look = layout.alternate ? contentEven : content;
            const QFontMetricsF& metrics = layout.alternate ? evenMetrics : contentMetrics;
            painter.setFont(look.font);
            x = body.left();
            for (qsizetype c = 0; c < widths.size() && c < row.cells.size(); ++c) {
                const QRectF cell(x, y, widths[c], layout.height);
                const TGridReportCell& value = row.cells[c];
                if (look.background.isValid())
                    painter.fillRect(cell, look.background);
                painter.setPen(look.text);
                // A check value comes before an image, and an image before the text. The text was
                // wrapped in the first pass all the same, so it still counts towards the row's
                // height.
                if (value.check >= 0) {
                    // The box shrinks with a low row so that it stays within the padding.
                    const double side = qMin(11 * px, layout.height - 2 * pad);
                    const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
                    QPen pen(look.text);
                    pen.setWidthF(px);
                    painter.setPen(pen);
                    painter.drawRect(box);
                    // Other values from 0 upwards leave the box empty.
                    if (value.check == 1) {
                        const QPointF points[3] = {{box.left() + side * 0.2, box.top() + side * 0.5},
                                                   {box.left() + side * 0.42, box.top() + side * 0.75},
                                                   {box.left() + side * 0.8, box.top() + side * 0.25}};
                        painter.drawPolyline(points, 3);
                    }
                } else if (!value.image.isNull()) {
                    // The pixmap's height is taken in screen pixels: 32 pixels at a device pixel
                    // ratio of 2 are 16, or 100 dots at 600 dpi. A low row reduces it, and the
                    // width follows in proportion.
                    const double h = qMin(layout.height - 2 * pad, value.image.height() / value.image.devicePixelRatio() * px);
                    const double w = h * value.image.width() / qMax(1, value.image.height());
                    const double left = m_data.columns[c].alignment & Qt::AlignRight ? cell.right() - pad - w
                                        : m_data.columns[c].alignment & Qt::AlignHCenter ? cell.center().x() - w / 2
                                                                                         : cell.left() + pad;
                    painter.drawPixmap(QRectF(left, cell.center().y() - h / 2, w, h), value.image, value.image.rect());
                } else if (c < layout.lines.size()) {
                    drawCellText(cell, layout.lines[c], metrics, m_data.columns[c].alignment);
                }
                painter.setPen(gridPen);
                painter.drawRect(cell);
                x += widths[c];
            }
            y += layout.height;
        }
    }
    painter.end();
    return pages;
}

} // namespace tunelog
