/*
 * Shapes text that may mix scripts and directions, and measures or draws it for the font layout.
 * The text is cut into runs of one bidi level and one script, the glyph source shapes each run,
 * and the results are joined in visual order. The layout methods all shape afresh through
 * shapeWith and add up unscaled advances, applying the horizontal scale to the running sum. When
 * shaping fails the glyph list is empty, so measuring yields zero width and drawing does nothing.
 */
#include "textrender/LVShaping.h"

#include "textrender/LVWinFonts.h"

#include <QImage>
#include <QSize>

#include <unicode/ubidi.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tunelog {

namespace {

struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

bool isRealScript(UScriptCode script)
{
    return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN
        && script != USCRIPT_INVALID_CODE;
}

// The script of each code unit. Common and inherited characters (blanks, digits, punctuation,
// combining marks) belong to the run before them, or to the first real script after them at
// the start of the text.
std::vector<UScriptCode> resolveScripts(const char16_t* text, int length)
{
    // In "12 ab" the digits and the blank stay open until the "a" makes them Latin. A text without
    // any real script keeps USCRIPT_COMMON throughout.
    std::vector<UScriptCode> scripts(size_t(length), USCRIPT_COMMON);
    UScriptCode current = USCRIPT_INVALID_CODE;
    int firstUnresolved = 0;
    for (int i = 0; i < length;) {
        const int start = i;
        UChar32 c;
        U16_NEXT(text, i, length, c);
        UErrorCode error = U_ZERO_ERROR;
        UScriptCode script = uscript_getScript(c, &error);
        if (U_FAILURE(error))
            script = USCRIPT_UNKNOWN;
        if (isRealScript(script)) {
            if (current == USCRIPT_INVALID_CODE)
                std::fill(scripts.begin() + firstUnresolved, scripts.begin() + start, script);
            current = script;
        }
        const UScriptCode own = current == USCRIPT_INVALID_CODE ? USCRIPT_COMMON : current;
        // A surrogate pair fills both of its units with the same script, so a run border cannot
        // split it on account of the script.
        std::fill(scripts.begin() + start, scripts.begin() + i, own);
    }
    return scripts;
}

struct Item {
    int Start = 0;
    int Length = 0;
    UBiDiLevel Level = 0;
    UScriptCode Script = USCRIPT_COMMON;
};

} // namespace

// An empty text succeeds with no glyphs. On failure the result is false and the list stays empty,
// because glyphs are added only after all runs have been shaped.
bool ShapeTextUniscribe(ILVGlyphSource& source, const QString& text, quint32 textAlign, TLVGlyphList& glyphs)
{
    glyphs.clear();
    if (text.isEmpty())
        return true;
    if (text.size() > std::numeric_limits<int32_t>::max() / 4)
        return false;
    const int length = int(text.size());
    const auto* chars = reinterpret_cast<const char16_t*>(text.utf16());

    // Itemize: embedding levels, then runs of one level and one script.
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(length, 0, &error));
    if (U_FAILURE(error) || !bidi)
        return false;
    // The reading flag sets the base direction of the whole text; it is not detected from the
    // characters.
    const UBiDiLevel paragraphLevel = (textAlign & TA_RTLREADING) ? 1 : 0;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(chars), length, paragraphLevel, nullptr, &error);
    const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
    if (U_FAILURE(error) || !levels)
        return false;
    const std::vector<UScriptCode> scripts = resolveScripts(chars, length);

    std::vector<Item> items;
    for (int i = 0; i < length; ++i) {
        // A run ends where the level or the script changes, so each one has a single direction and
        // script, as ShapeRun requires.
        if (items.empty() || items.back().Level != levels[i] || items.back().Script != scripts[size_t(i)])
            items.push_back(Item{i, 0, levels[i], scripts[size_t(i)]});
        ++items.back().Length;
    }

    // Visual order of the runs from their levels.
    std::vector<UBiDiLevel> itemLevels;
    itemLevels.reserve(items.size());
    for (const Item& item : items)
        itemLevels.push_back(item.Level);
    std::vector<int32_t> visualToLogical(items.size());
    // Maps each visual place to the run shown there. Levels 0, 1, 1 give 0, 2, 1: the two
    // right-to-left runs swap places.
    ubidi_reorderVisual(itemLevels.data(), int32_t(items.size()), visualToLogical.data());

    // Shape and place every run; one failure empties the whole list.
    std::vector<std::vector<TLVShapedGlyph>> shaped(items.size());
    size_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // An odd level means right to left. The source returns such a run's glyphs already in
        // left-to-right order, so below only whole runs are rearranged.
        if (!source.ShapeRun(chars + item.Start, item.Length, item.Script, (item.Level & 1) != 0, shaped[i]))
            return false;
        total += shaped[i].size();
    }

    glyphs.reserve(total);
    for (const int32_t logical : visualToLogical)
        for (const TLVShapedGlyph& g : shaped[size_t(logical)])
            glyphs.push_back(TLVGlyphItem{qint32(g.GlyphID), g.Advance, g.XOffset, g.YOffset});
    return true;
}

// ---- The layout's shaped path -----------------------------------------------------------

namespace {

// Clears the list first, so that callers who ignore the result never add up old glyphs; a null
// source counts as failure.
bool shapeWith(ILVGlyphSource* source, const QString& text, quint32 textAlign, TLVGlyphList& glyphs)
{
    glyphs.clear();
    return source && ShapeTextUniscribe(*source, text, textAlign, glyphs);
}

} // namespace

qint32 TLVFontLayout::TextWidthUniscribe(const QString& text)
{
    TLVGlyphList glyphs;
    shapeWith(FSource.get(), text, FTextAlign, glyphs);
    qint64 sum = 0;
    for (const TLVGlyphItem& g : glyphs)
        sum += g.Advance;
    // Scaling the sum once keeps the rounding of single glyphs from piling up.
    return RoundPixel(double(sum) * double(FScaleX));
}

// Extents are running totals over the glyphs in visual order, one entry per glyph. With advances
// 5, 6 and 7, a scale of 1 and a limit of 12, the extents are 5, 11 and 18, and two glyphs fit.
bool TLVFontLayout::GetTextExtentExPointUniscribe(const QString& text, qint32 maxExtent, qint32* lpnFit,
                                                  TLVFontCharWidths* alpDX, QSize& lpSize)
{
    TLVGlyphList glyphs;
    shapeWith(FSource.get(), text, FTextAlign, glyphs);
    if (alpDX)
        alpDX->resize(text.size());
    if (lpnFit)
        *lpnFit = 0;
    // Shaping may give more glyphs than the text has characters: counts and extents stop at
    // the text's length.
    const size_t bound = size_t(text.size());
    float s = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        s += float(glyphs[i].Advance);
        const qint32 extent = RoundPixel(double(s) * double(FScaleX));
        // Glyphs beyond the bound still count in the total width; only their entries are skipped,
        // which keeps the index inside alpDX.
        if (i >= bound)
            continue;
        if (lpnFit && extent <= maxExtent)
            *lpnFit = qint32(i + 1);
        if (alpDX)
            (*alpDX)[qsizetype(i)] = extent;
    }
    lpSize = QSize(RoundPixel(double(s) * double(FScaleX)), TextHeight());
    return true;
}

void TLVFontLayout::TextOutUniscribe(QImage& bitmap, qint32 x, qint32 y, const QString& text, TColor32 color)
{
    if (bitmap.format() != QImage::Format_ARGB32)
        return;
    TLVGlyphList glyphs;
    if (!shapeWith(FSource.get(), text, FTextAlign, glyphs) || glyphs.empty())
        return;
    for (TLVGlyphItem& g : glyphs) {
        // Offsets are scaled here glyph by glyph, but advances stay unscaled until they are summed
        // in the loop below.
        g.XOffset = RoundPixel(double(g.XOffset) * double(FScaleX));
        g.YOffset = RoundPixel(double(g.YOffset) * double(FScaleY));
    }

    qint64 d = 0;
    const TLVFontGlyph* last = nullptr;
    qint32 lastTop = 0;
    for (const TLVGlyphItem& g : glyphs) {
        // Glyph numbers outside 0..0xFFFF are drawn as glyph 0.
        const TLVFontGlyph& glyph = EnsureIndexGlyph(g.GlyphID >= 0 && g.GlyphID <= 0xFFFF ? quint32(g.GlyphID) : 0);
        // The pen position is scaled from the unscaled sum each time, while the glyph's own origin
        // is added as it is.
        const qint32 left = RoundPixel(double(d) * double(FScaleX) + double(x) + glyph.gm.gmptGlyphOriginX + g.XOffset);
        // A positive YOffset points up but image rows count downwards, hence the subtraction. It
        // is done in 64 bits and clamped, so an extreme offset cannot wrap round.
        const qint32 top = qint32(std::clamp<qint64>(qint64(GlyphTop(y, glyph)) - g.YOffset,
                                                     std::numeric_limits<qint32>::min(),
                                                     std::numeric_limits<qint32>::max()));
        DrawGlyph(bitmap, glyph, left, top, color);
        last = &glyph;
        lastTop = top;
        d += g.Advance;
    }
    // The lines run from x to the pen position after the last advance, not to the edge of the last
    // glyph's ink.
    if (last)
        DrawTextLines(bitmap, x, RoundPixel(double(d) * double(FScaleX) + double(x)),
                      lastTop + last->gm.gmptGlyphOriginY, color);
}

} // namespace tunelog
