#pragma once
// The stored design of the song grid's printout and its style sheets.
//
// TGridReportLink is the design (report title, page, margins, page header and footer,
// column fitting) as a persistent object: "TunelogPrintDesign.cfg" holds it as a binary
// component stream. TGridReportStyleSheet is one named set of fonts and colours for the
// report's parts; "TunelogPrintDesignStyles.ini" holds every sheet of the repository, one
// INI section per sheet in repository order. Both files are written through a temporary
// file and an atomic replace, so a failed write leaves the old file as it was.
//
// Units: lengths in thousandths of a millimetre, font heights in pixels at 96 pixels per
// inch with the sign rule (negative = character height, positive = cell height), colours
// $BBGGRR (clNone = no background, clDefault = the part's usual colour).
#include "foundation/QKPersistent.h"

#include <QFont>
#include <QList>
#include <QString>

namespace tunelog {

// The two files' names in their folder (the product data folder).
inline constexpr QLatin1StringView kPrintDesignFileName("TunelogPrintDesign.cfg");
inline constexpr QLatin1StringView kPrintStyleFileName("TunelogPrintDesignStyles.ini");
// The most of each that is read (and kept of a damaged one): a design is a few hundred bytes;
// the style sheets are an INI file of the product's kind.
inline constexpr qint64 kMaxPrintDesignFileSize = qint64(1) << 20;
inline constexpr qint64 kMaxPrintStyleFileSize = qint64(16) << 20;

inline constexpr qint32 clNone = 0x1FFFFFFF;
// The longest report title, document caption or page header/footer text a design may hold.
inline constexpr qsizetype MaxReportTextLength = 1000;
inline constexpr qint32 clDefault = 0x20000000;

// Members of the font style set, bit i = member i.
enum TReportFontStyle : qint32 { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TReportFont : public TPersistent {
    TUNELOG_PERSISTENT(TReportFont)
public:
    TReportFont() = default;
    TReportFont(QString name, qint32 height, qint32 style, qint32 color = 0)
        : FName(std::move(name)), FHeight(height), FStyle(style), FColor(color) {}

    QString FName;
    qint32 FHeight = -11;
    qint32 FStyle = 0;
    qint32 FColor = 0;

    // The font for painting (a family that is not installed falls back to a sans serif;
    // "Tahoma" to DejaVu Sans). Sizes become points, so they print at the same size on any
    // device.
    QFont toQFont() const;
    // Takes name, size and style of a font chosen in a font dialog (the colour stays).
    void assignQFont(const QFont& font);

    friend bool operator==(const TReportFont& a, const TReportFont& b)
    {
        return a.FName == b.FName && a.FHeight == b.FHeight && a.FStyle == b.FStyle && a.FColor == b.FColor;
    }
};

// Left, centre and right text of the page header or footer. Fields in square brackets are
// filled at printing: "[Date Printed]", "[Time Printed]", "[Page #]", "[Pages #]" and
// "[Page # of Pages #]".
class TReportPageTitles : public TPersistent {
    TUNELOG_PERSISTENT(TReportPageTitles)
public:
    QString FLeft;
    QString FCenter;
    QString FRight;
};

enum TReportTitleMode : qint32 { tmNone, tmOnEveryTopPage, tmOnFirstPage };
enum TReportOrientation : qint32 { poPortrait, poLandscape };

// The report design. A new object is the shipped design: title "Songübersicht" in bold
// 19-pixel Tahoma on every page, A4 portrait, margins 12.7 mm, header and footer 6.35 mm,
// the date printed bottom left, "Page # of Pages #" bottom right, columns fitted to the
// page width.
class TGridReportLink : public TPersistent {
    TUNELOG_PERSISTENT(TGridReportLink)
public:
    TGridReportLink();

    QString FReportTitle;
    QString FDocumentCaption;
    qint32 FTitleMode = tmOnEveryTopPage;
    TReportFont FTitleFont;
    qint32 FPaperWidth = 210000;
    qint32 FPaperHeight = 297000;
    qint32 FOrientation = poPortrait;
    qint32 FMarginLeft = 12700;
    qint32 FMarginTop = 12700;
    qint32 FMarginRight = 12700;
    qint32 FMarginBottom = 12700;
    qint32 FMarginHeader = 6350;
    qint32 FMarginFooter = 6350;
    TReportPageTitles FPageHeader;
    TReportPageTitles FPageFooter;
    bool FAutoWidth = true;

    // Raises EReadError "Invalid property value" when a value could not be printed (paper
    // smaller than 50 mm or larger than 2 m, margins that leave no room, a font height of
    // 0 or over 500 pixels) or a text is longer than anyone writes (a title, caption or
    // page header/footer text over MaxReportTextLength characters, a font name over 255).
    void Validate() const;
};

// Resets `link` to the shipped design and reads the component stream of `fileName` into it.
// A file that cannot be read, is no plain file (a named pipe, a link to a device: not waited
// for, not read), is larger than kMaxPrintDesignFileSize or holds an invalid design raises
// (EFileError, EReadError, EParserError) and leaves the shipped design in `link`.
void LoadReportLinkFromFile(TGridReportLink& link, const QString& fileName);
// Writes the design as a binary component stream through "<name>.$$$". Raises EFileError;
// the old file then stays as it was.
void SaveReportLinkToFile(const TGridReportLink& link, const QString& fileName);

// --- style sheets ---------------------------------------------------------------------------

enum class TReportStyleKind { Title, Header, Content, ContentEven, Group };
inline constexpr int ReportStyleKindCount = 5;
// "Title", "Header", "Content", "ContentEven", "Group": the key prefixes in the INI file.
const char* ReportStyleKindName(TReportStyleKind kind);

struct TReportStyle {
    // No font name: the part keeps the font it would have without a style sheet (the title
    // the design's title font, the rest the report's default font).
    QString fontName;
    qint32 fontHeight = -11;
    qint32 fontStyle = 0;
    qint32 textColor = clDefault;
    qint32 color = clNone; // background

    friend bool operator==(const TReportStyle&, const TReportStyle&) = default;
};

// The longest caption of a style sheet; a file with a longer one is damaged.
inline constexpr qsizetype MaxStyleSheetCaptionLength = 1000;

struct TGridReportStyleSheet {
    QString caption;
    TReportStyle styles[ReportStyleKindCount];

    TReportStyle& style(TReportStyleKind kind) { return styles[int(kind)]; }
    const TReportStyle& style(TReportStyleKind kind) const { return styles[int(kind)]; }

    friend bool operator==(const TGridReportStyleSheet& a, const TGridReportStyleSheet& b)
    {
        return a.caption == b.caption && std::equal(std::begin(a.styles), std::end(a.styles), std::begin(b.styles));
    }
};

// The built-in sheet: caption "Standard" with the German texts, "Default" otherwise; grey
// column headers, white rows, alternate rows tinted as in the grid.
TGridReportStyleSheet BuiltInStyleSheet();

// The sheets of a style file in file order. A file that cannot be read raises EFileError;
// one that is no plain file or larger than kMaxPrintStyleFileSize (read as ReadFileBytes
// does), or no file of style sheets (a section of another name, a line that is neither
// a section, a value nor a comment) or holds a value that is not a number, colour or font
// (a caption over MaxStyleSheetCaptionLength characters, a font name over 255) raises
// EReadError naming the file.
QList<TGridReportStyleSheet> LoadStyleSheets(const QString& fileName);
// Writes every sheet of `repository` in its order to `fileName` through "<name>.$$$".
// Raises EFileError; the old file then stays as it was.
void SaveStyleSheets(const QString& fileName, const QList<TGridReportStyleSheet>& repository);
// The INI text SaveStyleSheets writes.
QByteArray StyleSheetsToIni(const QList<TGridReportStyleSheet>& repository);
// Reads sheets from INI bytes; `fileName` only names the source in error messages.
QList<TGridReportStyleSheet> StyleSheetsFromIni(QByteArrayView bytes, const QString& fileName);

// The sheet a print starts with: the last one whose caption equals `savedCaption` exactly
// (with case), else the first; -1 for an empty repository.
int ChooseStyleSheet(const QList<TGridReportStyleSheet>& repository, const QString& savedCaption);

} // namespace tunelog
