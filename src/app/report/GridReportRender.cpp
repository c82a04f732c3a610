#include "app/report/GridReportRender.h"

#include "app/TunelogTexts.h"
#include "foundation/DUtil.h"
#include "foundation/QKPersistent.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace tunelog {

namespace {

constexpr int kMaxCellLines = 3;
constexpr int kMaxPrintCopies = 999; // as many as the print dialog offers
constexpr quint32 kGridLineColor = 0xC0C0C0;

QColor toQColor(qint32 bbggrr)
{
    return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

// A colour as its shade of grey (the same lightness), alpha kept; an invalid colour stays so.
QColor greyOf(const QColor& colour)
{
    if (!colour.isValid())
        return colour;
    const int grey = qGray(colour.rgb());
    return QColor(grey, grey, grey, colour.alpha());
}

QPixmap greyOf(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    QPixmap grey = QPixmap::fromImage(image);
    grey.setDevicePixelRatio(pixmap.devicePixelRatio());
    return grey;
}

// The pages painted, in the order they go onto the paper: the page range (all pages
// when it has none) in its order or turned round, copy after copy or each page repeated.
QList<int> pageSequence(const TReportPrintOptions& options, int pages)
{
    const int first = qMax(1, options.firstPage);
    const int last = options.lastPage <= 0 || options.lastPage > pages ? pages : options.lastPage;
    QList<int> once;
    for (int page = first; page <= last; ++page)
        once << page;
    if (options.lastPageFirst)
        std::reverse(once.begin(), once.end());
    const int copies = qMax(1, options.copies);
    QList<int> sequence;
    if (options.collate) {
        for (int copy = 0; copy < copies; ++copy)
            sequence << once;
    } else {
        for (int page : once)
            for (int copy = 0; copy < copies; ++copy)
                sequence << page;
    }
    return sequence;
}

double mmToPixels(qint32 thousandths, int dpi)
{
    return thousandths / 1000.0 / 25.4 * dpi;
}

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
    const qint32 background = style ? style->color : fallbackBackground;
    if (background != clNone && background != clDefault)
        look.background = toQColor(background);
    return look;
}

// A word within `width`: whole when it fits, else cut and ended with "…" (nothing when not
// even a letter and "…" fit).
QString fitWord(const QString& word, const QFontMetricsF& metrics, double width)
{
    if (metrics.horizontalAdvance(word) <= width)
        return word;
    const QString elided = metrics.elidedText(word, Qt::ElideRight, width);
    return metrics.horizontalAdvance(elided) <= width ? elided : QString();
}

QString withoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The pieces of a paragraph between the places where Unicode line breaking allows a break
// (between words, after a hyphen, between the characters of Chinese or Japanese text); each
// piece keeps the blanks after it. Blanks at the paragraph's start are left out.
QStringList breakPieces(const QString& paragraph)
{
    qsizetype start = 0;
    while (start < paragraph.size() && paragraph.at(start).isSpace())
        ++start;
    const QString text = paragraph.mid(start);
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > from)
            pieces << text.mid(from, next - from);
        from = next;
    }
    if (from < text.size())
        pieces << text.mid(from);
    return pieces;
}

// The lines of a cell text within `width`: one line when it fits, else broken where line
// breaking allows (never inside a word) onto up to kMaxCellLines lines. A piece wider than
// the cell (a long word) is elided with "…"; when text is left over, the last line ends in
// "…" after the pieces that fit (with a blank before it where the text goes on after one).
QStringList wrapCell(const QString& text, const QFontMetricsF& metrics, double width)
{
    if (text.isEmpty())
        return {};
    QString plain = text;
    plain.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (!plain.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(plain) <= width)
        return {plain};

    // The pieces in order; an empty entry stands for a line break of the text itself.
    QStringList pieces;
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            pieces << QString();
        pieces << breakPieces(paragraphs[p]);
    }
    const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
    const QString ellipsis(QChar(0x2026));
    // The last line when text is left over after `line`'s pieces: those that fit before the
    // "…"; when not even the first one does, it is cut and ended with "…".
    const auto lastLineOf = [&](QStringList line, bool textBreakFollows) {
        for (;;) {
            const QString joined = line.join(QString());
            const QString shown = withoutTrailingBlanks(joined);
            const bool blank = textBreakFollows || shown.size() < joined.size();
            const QString marked = shown + (blank ? QStringLiteral(" ") : QString()) + ellipsis;
            if (fits(marked))
                return marked;
            if (line.size() <= 1)
                return fitWord(marked, metrics, width);
            line.removeLast();
            textBreakFollows = false;
        }
    };
    QStringList lines;
    QStringList line; // the pieces of the line being filled
    const auto lineText = [&] { return withoutTrailingBlanks(line.join(QString())); };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        const bool lastLine = lines.size() == kMaxCellLines - 1;
        if (piece.isEmpty()) { // the text's own line break
            if (lineText().isEmpty()) {
                line.clear();
                continue;
            }
            if (lastLine && i + 1 < pieces.size()) {
                lines << lastLineOf(line, true);
                return lines;
            }
            lines << lineText();
            line.clear();
            continue;
        }
        if (fits(withoutTrailingBlanks(line.join(QString()) + piece))) {
            line << piece;
        } else if (lastLine) {
            lines << (line.isEmpty() ? fitWord(withoutTrailingBlanks(piece), metrics, width)
                                     : lastLineOf(line, false));
            return lines;
        } else if (!line.isEmpty()) {
            lines << lineText();
            line = QStringList{piece};
            if (!fits(withoutTrailingBlanks(piece)) && lines.size() < kMaxCellLines - 1) {
                // a word alone wider than the cell
                lines << fitWord(withoutTrailingBlanks(piece), metrics, width);
                line.clear();
            }
        } else {
            lines << fitWord(withoutTrailingBlanks(piece), metrics, width); // a word alone wider than the cell
        }
    }
    if (!lineText().isEmpty())
        lines << fitWord(lineText(), metrics, width);
    return lines;
}

} // namespace

void ApplyReportPageLayout(const TGridReportLink& link, QPrinter& printer)
{
    const QPageSize size(QSizeF(link.FPaperWidth / 1000.0, link.FPaperHeight / 1000.0), QPageSize::Millimeter,
                         QString(), QPageSize::FuzzyMatch);
    const QMarginsF margins(link.FMarginLeft / 1000.0, link.FMarginTop / 1000.0, link.FMarginRight / 1000.0,
                            link.FMarginBottom / 1000.0);
    printer.setPageLayout(QPageLayout(size, link.FOrientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      margins, QPageLayout::Millimeter));
    printer.setFullPage(true); // after the layout, which brings a mode of its own
    printer.setDocName(WindowTitleText(link.FDocumentCaption));
}

QString WindowTitleText(const QString& text)
{
    const bool cut = text.size() > MaxWindowTitleLength;
    qsizetype length = cut ? MaxWindowTitleLength - 1 : text.size();
    if (cut && text[length - 1].isHighSurrogate())
        --length;
    QString title = text.left(length);
    for (QChar& c : title)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return cut ? title + QChar(0x2026) : title;
}

void TakeReportPageLayout(const QPrinter& printer, TGridReportLink& link)
{
    const QPageLayout layout = printer.pageLayout();
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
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
    if (!text.contains(QLatin1Char('[')))
        return text;
    const QLocale locale = germanLanguageActive() ? QLocale(QLocale::German, QLocale::Germany) : QLocale();
    QString out = text;
    out.replace(QLatin1String("[Page # of Pages #]"), qtTrId("IDS_PrintPageOfPages").arg(page).arg(pages));
    out.replace(QLatin1String("[Page #]"), QString::number(page));
    out.replace(QLatin1String("[Pages #]"), QString::number(pages));
    out.replace(QLatin1String("[Date Printed]"), locale.toString(printed.date(), QLocale::ShortFormat));
    out.replace(QLatin1String("[Time Printed]"), locale.toString(printed.time(), QLocale::ShortFormat));
    return out;
}

TGridReportRenderer::TGridReportRenderer(const TGridReportLink& link, const TGridReportStyleSheet* sheet,
                                         const TGridReportData& data)
    : m_link(link), m_sheet(sheet), m_data(data)
{
}

namespace {

// A printer that writes a PDF file (and is not painting a preview, which swaps in an engine
// of its own).
bool printsToPdfFile(QPrinter& printer)
{
    const QPaintEngine* engine = printer.paintEngine();
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() && engine
           && engine->type() == QPaintEngine::Pdf;
}

// Calls `f` with each number in `text` that a cell must show unbroken: a run of digits,
// with the separators ". , : / -" between digits ("4669344", "3:16", "1.234,5").
template <typename F>
void forEachNumber(QStringView text, F&& f)
{
    const auto digit = [&](qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
    for (qsizetype i = 0; i < text.size();) {
        if (!digit(i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        for (;;) {
            while (digit(end))
                ++end;
            if (end < text.size() && QStringView(u".,:/-").contains(text[end]) && digit(end + 1))
                ++end;
            else
                break;
        }
        f(text.mid(i, end - i));
        i = end;
    }
}

} // namespace

int TGridReportRenderer::print(QPrinter& printer, const QDateTime& printed)
{
    // The painting keeps the margins itself (a page setup may have switched the mode back).
    printer.setFullPage(true);
    TReportPrintOptions options;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        options.firstPage = printer.fromPage();
        options.lastPage = printer.toPage();
    }
    options.grayscale = printer.colorMode() == QPrinter::GrayScale;
    if (!printsToPdfFile(printer))
        return paint(printer, printer.resolution(), options, printed);

    // Nothing after the file makes copies or turns the pages round: the file holds them.
    options.copies = qBound(1, printer.copyCount(), kMaxPrintCopies);
    options.collate = printer.collateCopies();
    options.lastPageFirst = printer.pageOrder() == QPrinter::LastPageFirst;

    // A PDF file is made in memory and written beside the chosen name, then renamed over it:
    // a full disk or a missing folder leaves no broken file and raises EFileError.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        QPdfWriter writer(&buffer);
        QPageLayout layout = printer.pageLayout();
        layout.setMode(QPageLayout::FullPageMode);
        writer.setPageLayout(layout);
        writer.setResolution(printer.resolution());
        writer.setTitle(printer.docName());
        writer.setCreator(printer.creator());
        writer.setPdfVersion(printer.pdfVersion());
        pages = paint(writer, printer.resolution(), options, printed);
    }
    buffer.close();
    if (pages == 0)
        throw EFileError(TextById("IDS_FileNotWritten", "Cannot write file \"%1\"").arg(printer.outputFileName()));
    WriteFileThroughTemporary(printer.outputFileName(), buffer.data());
    return pages;
}

int TGridReportRenderer::paint(QPagedPaintDevice& device, int dpi, const TReportPrintOptions& options,
                               const QDateTime& printed)
{
    const double px = dpi / 96.0; // one pixel of the screen design
    const QSizeF paper = device.pageLayout().fullRectPixels(dpi).size();
    const QRectF body(mmToPixels(m_link.FMarginLeft, dpi), mmToPixels(m_link.FMarginTop, dpi),
                      paper.width() - mmToPixels(m_link.FMarginLeft, dpi) - mmToPixels(m_link.FMarginRight, dpi),
                      paper.height() - mmToPixels(m_link.FMarginTop, dpi) - mmToPixels(m_link.FMarginBottom, dpi));
    const double pad = 2 * px;

    const TReportFont defaultFont(QStringLiteral("Tahoma"), -11, 0, 0);
    const auto shade = [&](QColor colour) { return options.grayscale ? greyOf(colour) : colour; };
    const auto look = [&](const TGridReportStyleSheet* sheet, TReportStyleKind kind, const TReportFont& font,
                          qint32 background) {
        PartLook part = lookOf(sheet, kind, font, background);
        part.text = shade(part.text);
        part.background = shade(part.background);
        return part;
    };
    const PartLook title = look(m_sheet, TReportStyleKind::Title, m_link.FTitleFont, clNone);
    const PartLook header = look(m_sheet, TReportStyleKind::Header, defaultFont, 0xE0E0E0);
    const PartLook content = look(m_sheet, TReportStyleKind::Content, defaultFont, clNone);
    const PartLook contentEven = look(m_sheet, TReportStyleKind::ContentEven, defaultFont, clNone);
    const PartLook group = look(m_sheet, TReportStyleKind::Group, defaultFont, 0xF0F0F0);
    const PartLook pageTexts = look(nullptr, TReportStyleKind::Content, defaultFont, clNone);
    const QFontMetricsF titleMetrics(title.font, &device);
    const QFontMetricsF headerMetrics(header.font, &device);
    const QFontMetricsF contentMetrics(content.font, &device);
    const QFontMetricsF evenMetrics(contentEven.font, &device);
    const QFontMetricsF groupMetrics(group.font, &device);
    const QFontMetricsF pageMetrics(pageTexts.font, &device);

    // Column widths. No column is narrower than its widest number, so a number is never
    // broken across lines. Fitted to the page width, the columns shrink down to that;
    // otherwise they keep the grid's widths, widened where a word of the caption needs it
    // (a column wider than the page gets the page).
    const qsizetype columnCount = m_data.columns.size();
    QList<double> widths;
    // Every column has room at least for "…", so a word too wide for it still shows its mark.
    const QString ellipsis(QChar(0x2026));
    const double ellipsisWidth = qMax(headerMetrics.horizontalAdvance(ellipsis),
                                      qMax(contentMetrics.horizontalAdvance(ellipsis), evenMetrics.horizontalAdvance(ellipsis)));
    QList<double> minimum(columnCount, std::ceil(ellipsisWidth) + 2 * pad + px);
    for (const TGridReportColumn& c : m_data.columns)
        widths << qMax(1, c.width) * px;
    for (const TGridReportRow& row : m_data.rows) {
        if (row.groupLevel >= 0)
            continue;
        for (qsizetype c = 0; c < row.cells.size() && c < columnCount; ++c) {
            forEachNumber(row.cells[c].text, [&](QStringView number) {
                const QString text = number.toString();
                const double w = qMax(contentMetrics.horizontalAdvance(text), evenMetrics.horizontalAdvance(text));
                minimum[c] = qMax(minimum[c], std::ceil(w) + 2 * pad + px);
            });
        }
    }
    if (!m_link.FAutoWidth) {
        // At its own width a column also shows every word of its caption whole.
        for (qsizetype c = 0; c < columnCount; ++c)
            for (const QString& word : m_data.columns[c].caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                minimum[c] = qMax(minimum[c], std::ceil(headerMetrics.horizontalAdvance(word)) + 2 * pad + px);
    }
    for (qsizetype c = 0; c < columnCount; ++c)
        minimum[c] = qMin(minimum[c], body.width());
    if (m_link.FAutoWidth) {
        // Shares of the page width in proportion to the grid's widths; a column that would
        // get less than its minimum keeps the minimum and the others share the rest.
        std::vector<bool> fixed(size_t(columnCount), false);
        for (bool changed = true; changed;) {
            changed = false;
            double fixedWidth = 0;
            double freeWidth = 0;
            for (qsizetype c = 0; c < columnCount; ++c) {
                if (fixed[size_t(c)])
                    fixedWidth += minimum[c];
                else
                    freeWidth += qMax(1, m_data.columns[c].width) * px;
            }
            const double scale = freeWidth > 0 ? qMax(0.0, body.width() - fixedWidth) / freeWidth : 0;
            for (qsizetype c = 0; c < columnCount; ++c) {
                if (fixed[size_t(c)]) {
                    widths[c] = minimum[c];
                    continue;
                }
                widths[c] = qMax(1, m_data.columns[c].width) * px * scale;
                if (widths[c] < minimum[c]) {
                    fixed[size_t(c)] = true;
                    changed = true;
                }
            }
        }
    }
    for (qsizetype c = 0; c < columnCount; ++c)
        widths[c] = qMin(qMax(widths[c], minimum[c]), body.width());

    // The columns in runs that fit the page width; each run is a page across. When the
    // columns need more than one page across, a column that repeats (the song's title)
    // stands at the left of every page, so each page can be placed; a column too wide to
    // stand beside it gets a page of its own.
    struct ColumnRun {
        QList<qsizetype> columns;
        double width = 0;
    };
    const auto packRuns = [&](const QList<qsizetype>& leading) {
        double leadingWidth = 0;
        for (qsizetype c : leading)
            leadingWidth += widths[c];
        std::vector<ColumnRun> packed;
        for (qsizetype c = 0; c < columnCount; ++c) {
            if (leading.contains(c))
                continue;
            if (packed.empty() || packed.back().width + widths[c] > body.width() + 0.5) {
                packed.emplace_back();
                if (leadingWidth + widths[c] <= body.width() + 0.5) {
                    packed.back().columns = leading;
                    packed.back().width = leadingWidth;
                }
            }
            packed.back().columns << c;
            packed.back().width += widths[c];
        }
        return packed;
    };
    std::vector<ColumnRun> runs = packRuns({});
    QList<qsizetype> repeated;
    for (qsizetype c = 0; c < columnCount; ++c)
        if (m_data.columns[c].repeatAcross)
            repeated << c;
    if (runs.size() > 1 && !repeated.isEmpty())
        runs = packRuns(repeated);
    if (runs.empty())
        runs.emplace_back();

    // Pass 1: each row's lines and height (the same on every page across), then the breaks
    // between the bands of rows that go down the pages.
    struct RowLayout {
        QList<QStringList> lines;
        double height = 0;
        bool alternate = false; // a data row in the alternate-row look
    };
    std::vector<RowLayout> rowLayouts(m_data.rows.size());
    int dataIndex = 0;
    for (size_t r = 0; r < m_data.rows.size(); ++r) {
        const TGridReportRow& row = m_data.rows[r];
        RowLayout& layout = rowLayouts[r];
        if (row.groupLevel >= 0) {
            layout.height = groupMetrics.height() + 2 * pad;
            continue;
        }
        layout.alternate = dataIndex++ % 2 == 1;
        const QFontMetricsF& metrics = layout.alternate ? evenMetrics : contentMetrics;
        int lineCount = 1;
        for (qsizetype c = 0; c < row.cells.size() && c < columnCount; ++c) {
            QStringList lines = wrapCell(row.cells[c].text, metrics, widths[c] - 2 * pad);
            lineCount = qMax(lineCount, int(lines.size()));
            layout.lines << lines;
        }
        layout.height = lineCount * metrics.lineSpacing() + 2 * pad;
    }
    QList<QStringList> headerLines;
    int headerLineCount = 1;
    for (qsizetype c = 0; c < columnCount; ++c) {
        headerLines << wrapCell(m_data.columns[c].caption, headerMetrics, widths[c] - 2 * pad);
        headerLineCount = qMax(headerLineCount, int(headerLines.last().size()));
    }
    const double titleHeight = m_link.FReportTitle.isEmpty() ? 0 : titleMetrics.height() + 6 * px;
    const double headerHeight = headerLineCount * headerMetrics.lineSpacing() + 2 * pad;
    // The title's room on the pages of a band: on every page, or on the first band only
    // (its pages across keep the room, so their rows stand level with the first page's).
    const auto titleRoom = [&](size_t band) {
        return m_link.FTitleMode == tmOnEveryTopPage || (m_link.FTitleMode == tmOnFirstPage && band == 0) ? titleHeight
                                                                                                            : 0.0;
    };
    std::vector<size_t> bandStarts{0};
    {
        double y = titleRoom(0) + headerHeight;
        for (size_t r = 0; r < rowLayouts.size(); ++r) {
            if (y + rowLayouts[r].height > body.height() && r > bandStarts.back()) {
                bandStarts.push_back(r);
                y = titleRoom(bandStarts.size() - 1) + headerHeight;
            }
            y += rowLayouts[r].height;
        }
    }
    // Pages go across first, then down: page 1 holds the first band's left columns, page 2
    // the columns to their right, and so on.
    const int across = int(runs.size());
    const int pages = int(bandStarts.size()) * across;

    // Pass 2: painting, the pages in the order they go onto the paper.
    const QList<int> sequence = pageSequence(options, pages);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    QPen gridPen(shade(toQColor(kGridLineColor)));
    gridPen.setWidthF(px * 0.75);

    const auto drawPageTitles = [&](const TReportPageTitles& titles, double top, double bottom, int page) {
        painter.setFont(pageTexts.font);
        painter.setPen(pageTexts.text);
        const QRectF box(body.left(), top, body.width(), bottom - top);
        const int vertical = top < body.top() ? Qt::AlignTop : Qt::AlignBottom;
        painter.drawText(box, Qt::AlignLeft | vertical, ExpandReportFields(titles.FLeft, page, pages, printed));
        painter.drawText(box, Qt::AlignHCenter | vertical, ExpandReportFields(titles.FCenter, page, pages, printed));
        painter.drawText(box, Qt::AlignRight | vertical, ExpandReportFields(titles.FRight, page, pages, printed));
    };
    const auto drawCellText = [&](const QRectF& cell, const QStringList& lines, const QFontMetricsF& metrics,
                                  Qt::Alignment alignment) {
        double y = cell.top() + pad;
        for (const QString& line : lines) {
            painter.drawText(QRectF(cell.left() + pad, y, cell.width() - 2 * pad, metrics.lineSpacing()),
                             int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
            y += metrics.lineSpacing();
        }
    };

    QHash<qint64, QPixmap> greyImages;
    for (qsizetype at = 0; at < sequence.size(); ++at) {
        const int page = sequence[at];
        if (at > 0 && !device.newPage())
            break;
        const size_t band = size_t((page - 1) / across);
        const ColumnRun& run = runs[size_t((page - 1) % across)];
        drawPageTitles(m_link.FPageHeader, mmToPixels(m_link.FMarginHeader, dpi), body.top(), page);
        drawPageTitles(m_link.FPageFooter, body.bottom(), paper.height() - mmToPixels(m_link.FMarginFooter, dpi), page);

        double y = body.top();
        if (titleRoom(band) > 0) {
            if (m_link.FTitleMode == tmOnEveryTopPage || page == 1) {
                const QRectF box(body.left(), y, body.width(), titleHeight);
                if (title.background.isValid())
                    painter.fillRect(box, title.background);
                painter.setFont(title.font);
                painter.setPen(title.text);
                painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_link.FReportTitle);
            }
            y += titleHeight;
        }
        // Column headers.
        double x = body.left();
        painter.setFont(header.font);
        for (qsizetype c : run.columns) {
            const QRectF cell(x, y, widths[c], headerHeight);
            if (header.background.isValid())
                painter.fillRect(cell, header.background);
            painter.setPen(header.text);
            drawCellText(cell, headerLines[c], headerMetrics, m_data.columns[c].alignment);
            painter.setPen(gridPen);
            painter.drawRect(cell);
            x += widths[c];
        }
        y += headerHeight;

        // Rows.
        const size_t end = band + 1 < bandStarts.size() ? bandStarts[band + 1] : m_data.rows.size();
        for (size_t r = bandStarts[band]; r < end; ++r) {
            const TGridReportRow& row = m_data.rows[r];
            const RowLayout& layout = rowLayouts[r];
            if (row.groupLevel >= 0) {
                const QRectF bandRect(body.left(), y, run.width, layout.height);
                if (group.background.isValid())
                    painter.fillRect(bandRect, group.background);
                painter.setFont(group.font);
                painter.setPen(group.text);
                const double indent = row.groupLevel * 12 * px;
                drawCellText(bandRect.adjusted(indent, 0, 0, 0),
                             {groupMetrics.elidedText(row.groupText, Qt::ElideRight, bandRect.width() - indent - 2 * pad)},
                             groupMetrics, Qt::AlignLeft);
                painter.setPen(gridPen);
                painter.drawRect(bandRect);
                y += layout.height;
                continue;
            }
            const PartLook& look = layout.alternate ? contentEven : content;
            const QFontMetricsF& metrics = layout.alternate ? evenMetrics : contentMetrics;
            painter.setFont(look.font);
            x = body.left();
            for (qsizetype c : run.columns) {
                if (c >= row.cells.size())
                    continue;
                const QRectF cell(x, y, widths[c], layout.height);
                const TGridReportCell& value = row.cells[c];
                if (look.background.isValid())
                    painter.fillRect(cell, look.background);
                painter.setPen(look.text);
                if (value.check >= 0) {
                    // The box at its own size or smaller, whole inside the cell, its pen too.
                    const double side = qMin(11 * px, qMin(cell.width(), cell.height()) - 2 * pad);
                    if (side > px) {
                        QPen pen(look.text);
                        pen.setWidthF(qMin(px, side / 6));
                        const double inset = pen.widthF() / 2;
                        const QRectF box(cell.center().x() - side / 2 + inset, cell.center().y() - side / 2 + inset,
                                         side - 2 * inset, side - 2 * inset);
                        painter.setPen(pen);
                        painter.drawRect(box);
                        if (value.check == 1) {
                            const double s = box.width();
                            const QPointF points[3] = {{box.left() + s * 0.2, box.top() + s * 0.5},
                                                       {box.left() + s * 0.42, box.top() + s * 0.75},
                                                       {box.left() + s * 0.8, box.top() + s * 0.25}};
                            painter.drawPolyline(points, 3);
                        }
                    }
                } else if (!value.image.isNull()) {
                    // The image at its own size or scaled down (never up) to fit inside the cell.
                    QPixmap image = value.image;
                    if (options.grayscale) {
                        QPixmap& grey = greyImages[image.cacheKey()];
                        if (grey.isNull())
                            grey = greyOf(image);
                        image = grey;
                    }
                    const QSizeF natural(image.width() / image.devicePixelRatio() * px,
                                         image.height() / image.devicePixelRatio() * px);
                    const double scale = qMin(1.0, qMin((cell.width() - 2 * pad) / qMax(1.0, natural.width()),
                                                        (cell.height() - 2 * pad) / qMax(1.0, natural.height())));
                    if (scale > 0) {
                        const double w = natural.width() * scale;
                        const double h = natural.height() * scale;
                        const double left = m_data.columns[c].alignment & Qt::AlignRight ? cell.right() - pad - w
                                            : m_data.columns[c].alignment & Qt::AlignHCenter ? cell.center().x() - w / 2
                                                                                             : cell.left() + pad;
                        painter.drawPixmap(QRectF(left, cell.center().y() - h / 2, w, h), image, QRectF(image.rect()));
                    }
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
