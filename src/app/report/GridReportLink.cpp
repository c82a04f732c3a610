/*
 * Turns the printout design and the style sheet repository into files and back, and refuses data
 * that could not be printed. The design passes through a property table into a component stream
 * and is checked by Validate before a caller sees it. Style sheets pass through an INI text whose
 * writer and reader share the same part names and font style names, so a change to one side has to
 * be made on the other. Both readers work all or nothing: they fill a local object first, and bad
 * input leaves by an exception. Font conversion between the stored pixel heights and Qt fonts sits
 * beside them.
 */
#include "app/report/GridReportLink.h"

#include "app/TunelogTexts.h"
#include "foundation/DUtil.h"
#include "foundation/IniFileReader.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <cmath>

namespace tunelog {

namespace {

// The position in this list is the bit number in the style set: fsUnderline at index 2 is 1 << 2 =
// 4. The property table, the INI writer and the INI reader all use the list, so reordering it
// would change the meaning of stored styles.
const QStringList kFontStyleNames{QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline"),
                                  QStringLiteral("fsStrikeOut")};

constexpr qint32 kMinPaper = 50000;    // 5 cm
constexpr qint32 kMaxPaper = 2000000;  // 2 m
constexpr qint32 kMinPrintable = 20000; // what the margins must leave free in each direction
// Applies to the height without its sign, in the design as well as in style sheets.
constexpr qint32 kMaxFontHeight = 500;
// Longer texts are no design anyone made: the file is damaged.
constexpr qsizetype kMaxFontNameLength = 255;

double roundHalfEven(double v)
{
    // With the default rounding mode ties go to the even neighbour: 8.5 gives 8 and 7.5 gives 8.
    // The result is a whole number, so the caller's cast to int cuts nothing off.
    return std::nearbyint(v);
}

} // namespace

// --- fonts ----------------------------------------------------------------------------------

const PersistentClass& TReportFont::staticClass()
{
    // Built once, on the first call, and shared by all objects of the class. The names given here
    // identify the fields in a stored design.
    static const PersistentClass cls = ClassBuilder<TReportFont>(QStringLiteral("TReportFont"), &TPersistent::staticClass())
                                           .property(QStringLiteral("Name"), &TReportFont::FName)
                                           .noDefault()
                                           .property(QStringLiteral("Height"), &TReportFont::FHeight)
                                           .set(QStringLiteral("Style"), &TReportFont::FStyle, kFontStyleNames)
                                           .property(QStringLiteral("Color"), &TReportFont::FColor)
                                           .build();
    return cls;
}

// Resolves the sign rule into a character height in pixels, then converts it to points at 96
// pixels per inch. A height of -11 becomes 11 * 72 / 96 = 8.25 points.
QFont TReportFont::toQFont() const
{
    QFont font;
    // The second family is tried when the first is not installed; an empty name stands for Tahoma.
    font.setFamilies({FName.isEmpty() ? QStringLiteral("Tahoma") : FName, QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    double pixels = std::abs(FHeight);
    if (FHeight > 0) {
        // A cell height: the character height is what is left without the leading.
        QFont probe = font;
        // The probe is set to the cell height itself to learn how much taller than its pixel size
        // this font's cell is. If a font set to 20 pixels measures 25 high, the result is 20 * 20
        // / 25 = 16 pixels, whose cell is then about 20.
        probe.setPixelSize(FHeight);
        const QFontMetricsF metrics(probe);
        if (metrics.height() > 0)
            pixels = FHeight * FHeight / metrics.height();
    }
    // The lower bound of one pixel keeps the size positive even for a height of 0, since Qt does
    // not accept a point size of 0.
    font.setPointSizeF(qMax(1.0, pixels) * 72.0 / 96.0);
    font.setBold(FStyle & fsBold);
    font.setItalic(FStyle & fsItalic);
    font.setUnderline(FStyle & fsUnderline);
    font.setStrikeOut(FStyle & fsStrikeOut);
    return font;
}

// The reverse of toQFont, storing the size as a character height whatever sign FHeight had before.
void TReportFont::assignQFont(const QFont& font)
{
    FName = font.family();
    // pixelSize() is -1 for a font whose size was set in points, so the point size is converted
    // instead: 10 points are 13.33 pixels, stored as -13.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // The bound is applied before the sign, so the stored height lies between -500 and -1 and
    // passes the height check in Validate.
    FHeight = -qBound(1, int(roundHalfEven(pixels)), kMaxFontHeight);
    FStyle = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) | (font.underline() ? fsUnderline : 0)
             | (font.strikeOut() ? fsStrikeOut : 0);
}

// --- the design -----------------------------------------------------------------------------

const PersistentClass& TReportPageTitles::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TReportPageTitles>(QStringLiteral("TReportPageTitles"), &TPersistent::staticClass())
            .property(QStringLiteral("Left"), &TReportPageTitles::FLeft)
            .noDefault()
            .property(QStringLiteral("Center"), &TReportPageTitles::FCenter)
            .noDefault()
            .property(QStringLiteral("Right"), &TReportPageTitles::FRight)
            .noDefault()
            .build();
    return cls;
}

const PersistentClass& TGridReportLink::staticClass()
{
    // The enumeration names are listed in the order of the enum values, from tmNone = 0 and
    // poPortrait = 0. A new enum value needs its name at the same position and a wider range in
    // Validate.
    static const PersistentClass cls =
        ClassBuilder<TGridReportLink>(QStringLiteral("TGridReportLink"), &TPersistent::staticClass())
            .property(QStringLiteral("ReportTitle"), &TGridReportLink::FReportTitle)
            .noDefault()
            .property(QStringLiteral("DocumentCaption"), &TGridReportLink::FDocumentCaption)
            .noDefault()
            .enumeration(QStringLiteral("TitleMode"), &TGridReportLink::FTitleMode,
                         {QStringLiteral("tmNone"), QStringLiteral("tmOnEveryTopPage"), QStringLiteral("tmOnFirstPage")})
            .property(QStringLiteral("TitleFont"), &TGridReportLink::FTitleFont)
            .property(QStringLiteral("PaperWidth"), &TGridReportLink::FPaperWidth)
            .property(QStringLiteral("PaperHeight"), &TGridReportLink::FPaperHeight)
            .enumeration(QStringLiteral("Orientation"), &TGridReportLink::FOrientation,
                         {QStringLiteral("poPortrait"), QStringLiteral("poLandscape")})
            .property(QStringLiteral("MarginLeft"), &TGridReportLink::FMarginLeft)
            .property(QStringLiteral("MarginTop"), &TGridReportLink::FMarginTop)
            .property(QStringLiteral("MarginRight"), &TGridReportLink::FMarginRight)
            .property(QStringLiteral("MarginBottom"), &TGridReportLink::FMarginBottom)
            .property(QStringLiteral("MarginHeader"), &TGridReportLink::FMarginHeader)
            .property(QStringLiteral("MarginFooter"), &TGridReportLink::FMarginFooter)
            .property(QStringLiteral("PageHeader"), &TGridReportLink::FPageHeader)
            .property(QStringLiteral("PageFooter"), &TGridReportLink::FPageFooter)
            .property(QStringLiteral("AutoWidth"), &TGridReportLink::FAutoWidth)
            .build();
    return cls;
}

// Only values without an initializer in the class are set here. LoadReportLinkFromFile uses a new
// object as its reset state, so a change here also changes what a failed load leaves behind.
TGridReportLink::TGridReportLink()
    : FReportTitle(QStringLiteral("Songübersicht")),
      FDocumentCaption(QStringLiteral("Songübersicht")),
      FTitleFont(QStringLiteral("Tahoma"), -19, fsBold, 0)
{
    // The bracketed texts must match the field names that ExpandReportFields replaces, letter for
    // letter; any other spelling would be printed as it stands.
    FPageFooter.FLeft = QStringLiteral("[Date Printed]");
    FPageFooter.FRight = QStringLiteral("[Page # of Pages #]");
}

// Gathers all checks in one flag and raises the same error for each. It changes nothing, so it can
// be run on a trial copy, as TakeReportPageLayout does before it accepts a page setup.
void TGridReportLink::Validate() const
{
    const auto inRange = [](qint64 v, qint64 lo, qint64 hi) { return v >= lo && v <= hi; };
    // The paper size is stored as for portrait, and landscape swaps the sides. A4 in landscape is
    // 297000 wide and 210000 high, so its left and right margins may add up to 277000.
    const qint32 width = FOrientation == poLandscape ? FPaperHeight : FPaperWidth;
    const qint32 height = FOrientation == poLandscape ? FPaperWidth : FPaperHeight;
    bool ok = inRange(FPaperWidth, kMinPaper, kMaxPaper) && inRange(FPaperHeight, kMinPaper, kMaxPaper)
              && inRange(FTitleMode, tmNone, tmOnFirstPage) && inRange(FOrientation, poPortrait, poLandscape);
    // The header and footer margins are only held to this range; they take no part in the check of
    // the free space below.
    for (qint32 m : {FMarginLeft, FMarginTop, FMarginRight, FMarginBottom, FMarginHeader, FMarginFooter})
        ok = ok && inRange(m, 0, kMaxPaper);
    ok = ok && qint64(FMarginLeft) + FMarginRight <= qint64(width) - kMinPrintable
         && qint64(FMarginTop) + FMarginBottom <= qint64(height) - kMinPrintable;
    // Widened before std::abs, because the smallest 32-bit value has no positive counterpart in 32
    // bits.
    ok = ok && FTitleFont.FHeight != 0 && inRange(std::abs(qint64(FTitleFont.FHeight)), 1, kMaxFontHeight);
    ok = ok && FTitleFont.FName.size() <= kMaxFontNameLength;
    for (const QString* text : {&FReportTitle, &FDocumentCaption, &FPageHeader.FLeft, &FPageHeader.FCenter,
                                &FPageHeader.FRight, &FPageFooter.FLeft, &FPageFooter.FCenter, &FPageFooter.FRight})
        ok = ok && text->size() <= MaxReportTextLength;
    if (!ok)
        throw EReadError(TextById("IDS_InvalidPropertyValue", "Invalid property value"));
}

void LoadReportLinkFromFile(TGridReportLink& link, const QString& fileName)
{
    // The reset comes before the reading, and the file goes into a separate object. The caller's
    // design is therefore either the shipped one or a completely loaded and validated one, never a
    // mixture.
    link = TGridReportLink();
    try {
        // A design is a few hundred bytes; a file of megabytes is not read at all.
        TGridReportLink loaded;
        LoadPersistentFromFile(loaded, fileName, kMaxPrintDesignFileSize);
        loaded.Validate();
        link = loaded;
    } catch (Exception& e) {
        // The file name is added only when the message does not name it already.
        if (!e.message().contains(fileName))
            e.setMessage(e.message() + QStringLiteral("\n") + fileName);
        // A bare throw passes on the original exception with its own type and the changed message,
        // so callers can still tell the error classes apart.
        throw;
    }
}

void SaveReportLinkToFile(const TGridReportLink& link, const QString& fileName)
{
    // Validate is not called here, so a caller who needs the file to load again must pass a design
    // that Validate accepts.
    SavePersistentToFile(link, fileName, false);
}

// --- style sheets ---------------------------------------------------------------------------

const char* ReportStyleKindName(TReportStyleKind kind)
{
    // The order must follow TReportStyleKind, which is the index. The strings are also the key
    // prefixes in stored files: after a renaming, the reader would find no values under the old
    // keys and use the defaults.
    static const char* const names[ReportStyleKindCount] = {"Title", "Header", "Content", "ContentEven", "Group"};
    return names[int(kind)];
}

TGridReportStyleSheet BuiltInStyleSheet()
{
    TGridReportStyleSheet sheet;
    sheet.caption = germanLanguageActive() ? QStringLiteral("Standard") : QStringLiteral("Default");
    // Each call returns a whole style with its background still clNone. The assignments below
    // replace the complete entry, so the colour has to be set after the font.
    const auto font = [](qint32 style) {
        TReportStyle s;
        s.fontName = QStringLiteral("Tahoma");
        s.fontHeight = -11;
        s.fontStyle = style;
        s.textColor = 0x000000;
        return s;
    };
    sheet.style(TReportStyleKind::Header) = font(fsBold);
    sheet.style(TReportStyleKind::Header).color = 0xE0E0E0;
    sheet.style(TReportStyleKind::Content) = font(0);
    sheet.style(TReportStyleKind::Content).color = 0xFFFFFF;
    sheet.style(TReportStyleKind::ContentEven) = font(0);
    // Blue is the high byte: $FFF9F2 is red F2, green F9 and blue FF, a very light blue.
    sheet.style(TReportStyleKind::ContentEven).color = 0xFFF9F2; // the grid's alternate rows
    sheet.style(TReportStyleKind::Group) = font(fsBold);
    sheet.style(TReportStyleKind::Group).color = 0xF0F0F0;
    return sheet; // the title keeps the design's title font
}

namespace {

// The writer appends a number to this name, and the pattern in StyleSheetsFromIni must accept the
// result.
const QString kSheetSection = QStringLiteral("StyleSheet");

QString colorText(qint32 color)
{
    if (color == clNone)
        return QStringLiteral("clNone");
    if (color == clDefault)
        return QStringLiteral("clDefault");
    // Always eight upper-case hex digits after the dollar sign: 0xE0E0E0 becomes $00E0E0E0. The
    // unsigned cast keeps a minus sign out of the text.
    return QLatin1Char('$') + QStringLiteral("%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

// Accepts the two names in any case, hex after a dollar sign, or decimal: $00E0E0E0 and 14737632
// are the same colour. On failure `color` keeps its value.
bool parseColor(const QString& text, qint32& color)
{
    if (text.compare(QLatin1String("clNone"), Qt::CaseInsensitive) == 0) {
        color = clNone;
        return true;
    }
    if (text.compare(QLatin1String("clDefault"), Qt::CaseInsensitive) == 0) {
        color = clDefault;
        return true;
    }
    bool ok = false;
    // Parsed in 64 bits, so a number too large for 32 bits is refused by the range check instead
    // of wrapping round to a valid colour.
    const qint64 v = text.startsWith(QLatin1Char('$')) ? text.mid(1).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
    // An RGB value, or one of the two special values above.
    if (!ok || v < 0 || (v > 0xFFFFFF && v != clNone && v != clDefault))
        return false;
    color = qint32(v);
    return true;
}

QString quoted(const QString& value)
{
    // The reader removes one pair of surrounding quotes, so blanks at either end survive;
    // a line break would end the value and is written as a blank.
    QString v = value;
    // Each of the two characters is replaced by itself, so a CR LF pair becomes two blanks.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

} // namespace

QByteArray StyleSheetsToIni(const QList<TGridReportStyleSheet>& repository)
{
    QString out;
    for (qsizetype i = 0; i < repository.size(); ++i) {
        const TGridReportStyleSheet& sheet = repository[i];
        // Sections are numbered from 1 in repository order. The reader goes by the order of the
        // sections, not by these numbers.
        out += QStringLiteral("[%1%2]\r\n").arg(kSheetSection).arg(i + 1);
        out += QStringLiteral("Caption=") + quoted(sheet.caption) + QStringLiteral("\r\n");
        for (int k = 0; k < ReportStyleKindCount; ++k) {
            const TReportStyle& s = sheet.styles[k];
            const QString prefix = QLatin1String(ReportStyleKindName(TReportStyleKind(k))) + QLatin1Char('.');
            // Without a font name the height and style have no effect in the rendering, so all
            // three keys are left out and the reader falls back to the defaults.
            if (!s.fontName.isEmpty()) {
                QStringList style;
                // Joins the names of the set bits: a style of 5 is written as fsBold,fsUnderline.
                // A style of 0 gives an empty value, which the reader turns back into 0.
                for (int bit = 0; bit < kFontStyleNames.size(); ++bit)
                    if (s.fontStyle & (1 << bit))
                        style << kFontStyleNames[bit];
                out += prefix + QStringLiteral("FontName=") + quoted(s.fontName) + QStringLiteral("\r\n");
                out += prefix + QStringLiteral("FontHeight=%1\r\n").arg(s.fontHeight);
                out += prefix + QStringLiteral("FontStyle=") + style.join(QLatin1Char(',')) + QStringLiteral("\r\n");
            }
            out += prefix + QStringLiteral("TextColor=") + colorText(s.textColor) + QStringLiteral("\r\n");
            out += prefix + QStringLiteral("Color=") + colorText(s.color) + QStringLiteral("\r\n");
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QList<TGridReportStyleSheet> StyleSheetsFromIni(QByteArrayView bytes, const QString& fileName)
{
    const IniFileReader ini = IniFileReader::fromBytes(bytes);
    // A line the reader cannot place, or a section that is no style sheet, means the file is
    // not one this program wrote: better refused (and kept) than half read and overwritten.
    if (ini.firstUnreadableLine() > 0)
        throw EReadError(TextById("IDS_StyleSheetFileInvalid", "Invalid style sheet file (line %1)\n%2")
                             .arg(ini.firstUnreadableLine())
                             .arg(fileName));
    // Any number is accepted, so gaps left by deleting a section by hand do no harm.
    static const QRegularExpression sheetName(QStringLiteral("^StyleSheet[0-9]+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QList<TGridReportStyleSheet> sheets;
    for (const QString& section : ini.sectionNames()) {
        if (!sheetName.match(section).hasMatch())
            throw EReadError(TextById("IDS_StyleSheetFileUnknownSection",
                    "Invalid style sheet file: unknown section [%1]\n%2")
                                 .arg(section.left(100), fileName));
        // Only builds the exception; the callers throw it. One bad value thus rejects the whole
        // file, including the sheets already read.
        const auto invalid = [&](const QString& key) {
            return EReadError(QStringLiteral("Invalid style sheet value [%1] %2\n%3").arg(section, key, fileName));
        };
        TGridReportStyleSheet sheet;
        sheet.caption = ini.readString(section, QStringLiteral("Caption"), QString());
        if (sheet.caption.size() > MaxStyleSheetCaptionLength)
            throw invalid(QStringLiteral("Caption"));
        for (int k = 0; k < ReportStyleKindCount; ++k) {
            TReportStyle& s = sheet.styles[k];
            const QString prefix = QLatin1String(ReportStyleKindName(TReportStyleKind(k))) + QLatin1Char('.');
            s.fontName = ini.readString(section, prefix + QStringLiteral("FontName"), QString());
            if (s.fontName.size() > kMaxFontNameLength)
                throw invalid(prefix + QStringLiteral("FontName"));
            // Font height and style count only together with a font name; without one these keys
            // are not even looked at.
            if (!s.fontName.isEmpty()) {
                const QString heightKey = prefix + QStringLiteral("FontHeight");
                bool ok = false;
                // A missing height reads as -11, the same default as in TReportStyle.
                s.fontHeight = ini.readString(section, heightKey, QStringLiteral("-11")).toInt(&ok);
                if (!ok || s.fontHeight == 0 || std::abs(s.fontHeight) > kMaxFontHeight)
                    throw invalid(heightKey);
                const QString styleKey = prefix + QStringLiteral("FontStyle");
                s.fontStyle = 0;
                // Empty parts are skipped, and blanks around a name and its case are ignored, so
                // "fsbold, fsUnderline" gives 1 | 4 = 5. An unknown name is an error rather than
                // being dropped, since the next save would lose it.
                for (const QString& member : ini.readString(section, styleKey, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    qsizetype found = -1;
                    for (qsizetype b = 0; b < kFontStyleNames.size(); ++b)
                        if (kFontStyleNames[b].compare(member.trimmed(), Qt::CaseInsensitive) == 0)
                            found = b;
                    if (found < 0)
                        throw invalid(styleKey);
                    s.fontStyle |= 1 << found;
                }
            }
            for (auto [key, target] : {std::pair{QStringLiteral("TextColor"), &s.textColor}, std::pair{QStringLiteral("Color"), &s.color}}) {
                const QString text = ini.readString(section, prefix + key, QString());
                // A missing or empty colour keeps the default from TReportStyle, clDefault for the
                // text and clNone for the background. Other text must parse.
                if (!text.isEmpty() && !parseColor(text, *target))
                    throw invalid(prefix + key);
            }
        }
        sheets << sheet;
    }
    return sheets;
}

QList<TGridReportStyleSheet> LoadStyleSheets(const QString& fileName)
{
    return StyleSheetsFromIni(ReadFileBytes(fileName, kMaxPrintStyleFileSize), fileName);
}

void SaveStyleSheets(const QString& fileName, const QList<TGridReportStyleSheet>& repository)
{
    // The INI text is complete in memory before the writing begins.
    WriteFileThroughTemporary(fileName, StyleSheetsToIni(repository));
}

int ChooseStyleSheet(const QList<TGridReportStyleSheet>& repository, const QString& savedCaption)
{
    // Runs backwards so that the last of several equal captions wins: with A, B, B the caption B
    // gives 2, and C, which is not there, gives 0. The index is signed, so an empty list starts at
    // -1 and skips the loop.
    for (qsizetype i = repository.size() - 1; i >= 0; --i)
        if (repository[i].caption == savedCaption)
            return int(i);
    return repository.isEmpty() ? -1 : 0;
}

} // namespace tunelog
