#pragma once
// What the glyph-cache font layouts need of a font: its outline metrics, the advance widths
// of single code units, glyph bitmaps in the three coverage formats, and the shaping of one
// run of text. The layouts talk to a font only through this interface; the program's source
// is the FreeType one (FreeTypeGlyphSource.h), and tests hand in sources with fixed metrics.
//
// A source stands for one font (face name, height, style) at its own, unscaled height; glyph
// bitmaps are asked for with the layout's horizontal and vertical scale. Sources are used from
// one thread, the thread of the layout that owns them.
#include <QFlags>
#include <QString>

#include <unicode/uscript.h>

#include <memory>
#include <vector>

namespace tunelog {

enum class TLVFontStyle : quint8 {
    Bold = 0x1,
    Italic = 0x2,
    Underline = 0x4,
    StrikeOut = 0x8,
};
Q_DECLARE_FLAGS(TLVFontStyles, TLVFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLVFontStyles)

// Metrics of a font at one height, in whole pixels of that height. At the height −EMSquare
// one pixel is one font design unit.
struct TLVOutlineMetrics {
    qint32 EMSquare = 0;
    qint32 tmHeight = 0; // ascent + descent
    qint32 tmAscent = 0;
    qint32 tmDescent = 0;
    qint32 tmAveCharWidth = 0;
    qint32 tmInternalLeading = 0; // tmHeight − em height
    qint32 tmExternalLeading = 0;
    qint32 SubscriptSize = 0; // vertical sizes and offsets of sub- and superscripts
    qint32 SuperscriptSize = 0;
    qint32 SubscriptOffset = 0;
    qint32 SuperscriptOffset = 0;
    qint32 UnderscoreSize = 0;
    qint32 UnderscorePosition = 0; // from the baseline, positive upwards (below: negative)
};

// Left bearing (A), black-box width (B) and right bearing (C); A + B + C is the advance.
struct TLVABCWidths {
    float A = 0;
    float B = 0;
    float C = 0;
};

// The black box of a rendered glyph: its size in pixels, the glyph origin (x from the pen
// position to the left column, y upward from the baseline to the top row) and the advance.
struct TLVGlyphMetrics {
    quint32 gmBlackBoxX = 0;
    quint32 gmBlackBoxY = 0;
    qint32 gmptGlyphOriginX = 0;
    qint32 gmptGlyphOriginY = 0;
    qint16 gmCellIncX = 0;
    qint16 gmCellIncY = 0;
};

// Glyph bitmap formats (their numbers are the ones the layouts store): 1 bit per pixel, or
// one byte per pixel holding a coverage level 0..4, 0..16 or 0..64.
enum class TLVGlyphFormat : quint32 {
    Bitmap = 1,
    Gray2 = 4,
    Gray4 = 5,
    Gray8 = 6,
};

// Bytes per bitmap row of a glyph `width` pixels wide: rows are padded to 4 bytes.
qint32 GlyphRowLength(quint32 width, TLVGlyphFormat format);
// The highest coverage value of a gray format (4, 16 or 64); 1 for the 1-bit format.
int GlyphFormatLevels(TLVGlyphFormat format);

// One shaped glyph: its index in the font, advance and offsets in whole pixels of the
// source's unscaled height (YOffset positive upwards).
struct TLVShapedGlyph {
    quint32 GlyphID = 0;
    qint32 Advance = 0;
    qint32 XOffset = 0;
    qint32 YOffset = 0;
};

class ILVGlyphSource {
public:
    virtual ~ILVGlyphSource() = default;

    // The metrics at `height` (negative: character height, positive: cell height, in pixels).
    // False when the font has no outline metrics.
    virtual bool OutlineMetrics(qint32 height, TLVOutlineMetrics& metrics) = 0;
    // The fractional A, B and C widths of one code unit at the unscaled height. False when it
    // cannot be measured.
    virtual bool CharABCWidths(char16_t c, TLVABCWidths& abc) = 0;
    // Renders the glyph of code unit `code`, or of glyph index `code` when `byIndex`, grown
    // by the scales. Fills `metrics`; `data` receives the bitmap (rows of GlyphRowLength
    // bytes, 1-bit pixels most significant bit first) and is left empty for a glyph without
    // ink. False when the glyph cannot be rendered at all.
    virtual bool GlyphBitmap(quint32 code, bool byIndex, TLVGlyphFormat format, float scaleX, float scaleY,
                             TLVGlyphMetrics& metrics, std::vector<quint8>& data) = 0;
    // Shapes one run of one script and one direction at the unscaled height; `glyphs`
    // receives them in visual order (left to right). False when the font lacks the script.
    virtual bool ShapeRun(const char16_t* text, int length, UScriptCode script, bool rightToLeft,
                          std::vector<TLVShapedGlyph>& glyphs) = 0;
};

// Makes the source of a font. The font file that stands for the face name and style is the
// factory's business (a face name that is not installed gets a substitute).
class ILVGlyphSourceFactory {
public:
    virtual ~ILVGlyphSourceFactory() = default;
    // Throws EOSError when no font can be opened for the name.
    virtual std::unique_ptr<ILVGlyphSource> CreateGlyphSource(const QString& faceName, qint32 height,
                                                              TLVFontStyles style) = 0;
};

} // namespace tunelog
