/*
 * Renders text through cached glyph bitmaps and measures it through cached advance widths.
 * Building a layout reads its metrics, picks its glyph format and measures the first 256 code
 * units, and later drawing relies on those results. TextOut lets EnsureGlyphs fill the sparse
 * tables, walks a fractional pen along the text, places glyphs with GlyphTop and passes them to
 * DrawGlyph for clipping and blending. Measuring needs only the width table and renders nothing.
 * The manager keeps layouts in order of use, so its last entry is the one spared when idle ones
 * are dropped.
 */
#include "textrender/LVWinFonts.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "textrender/FreeTypeGlyphSource.h"

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunelog {

// Glyphs of one table (by code unit or by glyph index, one outline depth), in pages of 256
// made on first use: a layout that draws "Hello" holds one page per table, not 65,536 slots.
class TLVGlyphTable {
public:
    // Null means not loaded yet, whether the whole page or just the slot is missing. Bits 8 to 15
    // choose the page and the low byte the slot: index 0x0141 is slot 0x41 of page 1.
    TLVFontGlyph* Get(quint32 index) const
    {
        const auto& page = FPages[(index >> 8) & 0xFF];
        return page ? (*page)[index & 0xFF].get() : nullptr;
    }
    // Takes ownership and replaces what the slot held. The returned pointer survives later Puts to
    // other slots, because pages and glyphs are separate heap objects that do not move.
    TLVFontGlyph* Put(quint32 index, std::unique_ptr<TLVFontGlyph> glyph)
    {
        auto& page = FPages[(index >> 8) & 0xFF];
        if (!page)
            page = std::make_unique<Page>();
        auto& slot = (*page)[index & 0xFF];
        slot = std::move(glyph);
        return slot.get();
    }
    qint64 MemoryUsage() const
    {
        // sizeof(*this) already covers the 256 page pointers, so only allocated pages and their
        // glyphs are added.
        qint64 bytes = sizeof(*this);
        for (const auto& page : FPages) {
            if (!page)
                continue;
            bytes += sizeof(Page);
            for (const auto& glyph : *page)
                if (glyph)
                    bytes += qint64(sizeof(TLVFontGlyph) + glyph->Data.capacity());
        }
        return bytes;
    }

private:
    using Page = std::array<std::unique_ptr<TLVFontGlyph>, 256>;
    std::array<std::unique_ptr<Page>, 256> FPages;
};

// Advance widths of all 65,536 code units, NaN until measured, in pages of 256 made on first
// use.
class TLVCharWidthTable {
public:
    // The result is never null and points into the table, so the caller stores a measured width
    // through it. NaN marks an unmeasured entry because 0 is a legitimate width.
    float* Find(char16_t c)
    {
        auto& page = FPages[c >> 8];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(std::numeric_limits<float>::quiet_NaN());
        }
        return &(*page)[c & 0xFF];
    }
    qint64 MemoryUsage() const
    {
        qint64 bytes = sizeof(*this);
        for (const auto& page : FPages)
            if (page)
                bytes += sizeof(Page);
        return bytes;
    }

private:
    using Page = std::array<float, 256>;
    std::array<std::unique_ptr<Page>, 256> FPages;
};

namespace {

// The system's MulDiv: a × b / c rounded to nearest with halves away from zero.
qint32 mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, so two 32-bit factors cannot overflow it.
    qint64 n = a * b;
    const bool negative = (n < 0) != (c < 0);
    n = n < 0 ? -n : n;
    const qint64 d = c < 0 ? -c : c;
    // Adding half the divisor to the magnitude rounds halves up, and the sign is put back
    // afterwards: 21 / 2 becomes (21 + 1) / 2 = 11, and -21 / 2 becomes -11.
    const qint64 q = (n + d / 2) / d;
    return qint32(negative ? -q : q);
}

} // namespace

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range tests must come before
// the cast, since converting an out-of-range double to an integer is undefined.
qint32 TLVFontLayout::RoundPixel(double v)
{
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0)) // also NaN
        return std::numeric_limits<qint32>::min();
    if (r >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    return qint32(r);
}

namespace {

// Looks at a single UTF-16 code unit. TextOut uses the answer to decide whether a glyph is set
// back over the character before it.
bool isCombiningMark(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
        || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool sameScale(float a, float b)
{
    const float tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 0.0001f, 0.0001f);
    return std::fabs(a - b) <= tolerance;
}

} // namespace

quint32 FloatToFixed(float x)
{
    if (std::isnan(x))
        return 0;
    // The clamp keeps the whole part within the signed 16 bits of the high word.
    const double whole = std::clamp(std::trunc(double(x)), -32768.0, 32767.0);
    // Scaling by 65535 instead of 65536 keeps a fraction just below 1 from carrying into the high
    // word. For 1.5 the product 32767.5 rounds to the even 32768, which is 0x8000.
    const double fraction = std::nearbyint((double(x) - whole) * 65535.0);
    return (quint32(quint16(qint32(whole))) << 16) | (quint32(qint32(fraction)) & 0xFFFF);
}

// ---- TLVFontLayout ----------------------------------------------------------------------

TLVFontLayout::TLVFontLayout(NoInitTag, const QString& fontName, qint32 fontHeight, TLVFontStyles fontStyle,
                             float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias)
    : FFontName(fontName)
    , FFontHeight(fontHeight)
    , FFontStyle(fontStyle)
    , FCharWidths(std::make_unique<TLVCharWidthTable>())
    , FScaleX(scaleX)
    , FScaleY(scaleY)
    , FAntiAlias(antiAlias)
{
}

// The source must be in place before InitLayout, which reads metrics and widths through it without
// a null check. If InitLayout throws, the destructor still runs, because the delegated constructor
// has already completed.
TLVFontLayout::TLVFontLayout(std::unique_ptr<ILVGlyphSource> source, const QString& fontName, qint32 fontHeight,
                             TLVFontStyles fontStyle, float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias)
    : TLVFontLayout(NoInitTag{}, fontName, fontHeight, fontStyle, scaleX, scaleY, antiAlias)
{
    FSource = std::move(source);
    Fmat.eM11 = FloatToFixed(scaleX);
    Fmat.eM22 = FloatToFixed(scaleY);
    Fmat.eM12 = Fmat.eM21 = FloatToFixed(0);
    InitLayout();
}

std::shared_ptr<TLVFontLayout> TLVFontLayout::CreateNoInit(const QString& fontName, qint32 fontHeight,
                                                           TLVFontStyles fontStyle, float scaleX, float scaleY,
                                                           TLVFontGlyphAntiAlias antiAlias)
{
    // The parameter constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<TLVFontLayout>(
        new TLVFontLayout(NoInitTag{}, fontName, fontHeight, fontStyle, scaleX, scaleY, antiAlias));
}

// Defined here because the glyph and width tables are incomplete types in the header, and
// destroying their unique_ptr members needs the full definitions.
TLVFontLayout::~TLVFontLayout()
{
    FreeGlyphs();
}

int TLVFontLayout::AddRef()
{
    return ++FRefCount;
}

// Must pair with an earlier AddRef. The count has no floor and the manager drops layouts at
// exactly 0, so one call too many leaves -1 and keeps the layout cached.
int TLVFontLayout::Release()
{
    return --FRefCount;
}

int TLVFontLayout::RefCount() const
{
    return FRefCount.load();
}

// The range check protects the seven-entry table arrays that this depth indexes. Glyphs already
// grown for another depth stay cached, so switching back renders nothing again.
void TLVFontLayout::SetOutlineDepth(int depth)
{
    if (depth >= 0 && depth <= 6)
        FOutlineDepth = depth;
}

void TLVFontLayout::SetTextAlign(quint32 flags)
{
    FTextAlign = flags;
}

// Reads the metrics twice: at the requested height for the actual cell height, and at a cell
// height of one em for precise proportions. With em 2048, a cell of 16 pixels and a vertical scale
// of 1.5, hy is 24 and a design ascent of 1638 becomes 19. If the first reading fails, em falls
// back to 2048 and the scaled metrics come out as 0; only the second reading throws.
void TLVFontLayout::InitLayout()
{
    TLVOutlineMetrics first;
    qint32 em = 2048;
    if (FSource->OutlineMetrics(FFontHeight, first) && first.EMSquare > 0)
        em = first.EMSquare;
    else
        first = TLVOutlineMetrics{};
    FTextMetric.otmEMSquare = em;

    // The vertical metrics follow the vertical scale and the average width the horizontal
    // one, so a layout stretched in one direction keeps the other's metrics.
    const qint64 hy = RoundPixel(double(first.tmHeight) * double(FScaleY));
    const qint64 hx = RoundPixel(double(first.tmHeight) * double(FScaleX));

    // The second reading at a cell height of one em: its values are fractions of the cell
    // height in em units, so scaling them by h / em gives the pixels of a cell h high. (Read
    // at a character height of one em they would be scaled by the cell-to-em ratio twice.)
    // Ascent and height are rounded as the canvas rounds its own metrics, so a layout stands
    // on the same baseline as the canvas's text.
    TLVOutlineMetrics design;
    if (!FSource->OutlineMetrics(em, design))
        throw EOSError(QStringLiteral("The metrics of the font \"%1\" cannot be read.").arg(FFontName), 0);

    FTextMetric.tmAscent = mulDiv(design.tmAscent, hy, em);
    FTextMetric.tmHeight = mulDiv(design.tmHeight, hy, em);
    // Taken as a difference so that ascent and descent add up to the height. With hy 12, em 2048
    // and ascent 1792, the ascent 10.5 rounds to 11 and the descent is 1; rounding 256 separately
    // would give 2 and a sum of 13.
    FTextMetric.tmDescent = FTextMetric.tmHeight - FTextMetric.tmAscent;
    FTextMetric.tmAveCharWidth = mulDiv(design.tmAveCharWidth, hx, em);
    FTextMetric.tmInternalLeading = mulDiv(design.tmInternalLeading, hy, em);
    FTextMetric.tmExternalLeading = mulDiv(design.tmExternalLeading, hy, em);
    FTextMetric.otmptSubscriptSize = mulDiv(design.SubscriptSize, hy, em);
    FTextMetric.otmptSuperscriptSize = mulDiv(design.SuperscriptSize, hy, em);
    FTextMetric.otmptSubscriptOffset = mulDiv(design.SubscriptOffset, hy, em);
    FTextMetric.otmptSuperscriptOffset = mulDiv(design.SuperscriptOffset, hy, em);
    FTextMetric.otmptUnderscoreSize = mulDiv(design.UnderscoreSize, hy, em);
    FTextMetric.otmptUnderscorePosition = mulDiv(design.UnderscorePosition, hy, em);
    FTextMetric.OneUnitF = float(double(hy) / double(em));

    // The format must be settled before a glyph is loaded, because loading, growing and drawing
    // all interpret the bitmap bytes by it.
    switch (FAntiAlias) {
    case TLVFontGlyphAntiAlias::None:
        FGlyphFormat = TLVGlyphFormat::Bitmap;
        break;
    case TLVFontGlyphAntiAlias::Default: {
        // Only the vertical scale counts here, and negative and positive heights have separate
        // bands. Height -12 at scale 1 gets 1-bit glyphs; at scale 2 it is -24, outside the band,
        // and gets Gray4.
        const double h = double(FFontHeight) * double(FScaleY);
        const bool bitmapSize = (h >= -17.5 && h <= -8.5) || (h >= 11.59 && h <= 20.53);
        FGlyphFormat = bitmapSize ? TLVGlyphFormat::Bitmap : TLVGlyphFormat::Gray4;
        break;
    }
    case TLVFontGlyphAntiAlias::Low:
        FGlyphFormat = TLVGlyphFormat::Gray2;
        break;
    case TLVFontGlyphAntiAlias::Normal:
        FGlyphFormat = TLVGlyphFormat::Gray4;
        break;
    case TLVFontGlyphAntiAlias::High:
        FGlyphFormat = TLVGlyphFormat::Gray8;
        break;
    }

    // Fills the first width page up front; the other pages appear when CharWidth first asks for
    // them.
    for (char16_t c = 0; c < 256; ++c)
        *FCharWidths->Find(c) = MeasureCharWidth(c);
}

// Returns the unrounded advance, so callers choose when to round. A failure yields 0, which
// CharWidth stores like a real width and therefore does not retry.
float TLVFontLayout::MeasureCharWidth(char16_t c)
{
    TLVABCWidths abc;
    if (!FSource || !FSource->CharABCWidths(c, abc))
        return 0;
    return (abc.A + abc.B + abc.C) * FScaleX;
}

float TLVFontLayout::CharWidth(char16_t c)
{
    float* width = FCharWidths->Find(c);
    if (std::isnan(*width))
        *width = MeasureCharWidth(c);
    return *width;
}

// The depth must be 0 to 6; it is not checked here.
TLVGlyphTable& TLVFontLayout::GlyphTable(std::array<std::unique_ptr<TLVGlyphTable>, 7>& tables, int depth)
{
    auto& table = tables[size_t(depth)];
    if (!table)
        table = std::make_unique<TLVGlyphTable>();
    return *table;
}

// Never returns null. A glyph that fails to render comes back without Data and is cached like any
// other, so later draws do not ask the source again.
std::unique_ptr<TLVFontGlyph> TLVFontLayout::LoadGlyph(quint32 index, bool byIndex)
{
    auto glyph = std::make_unique<TLVFontGlyph>();
    if (!FSource)
        return glyph;
    // Only code units get widths from the source; glyphs loaded by index are placed by the
    // advances in the shaped glyph list.
    if (!byIndex) {
        TLVABCWidths abc;
        if (FSource->CharABCWidths(char16_t(index), abc)) {
            glyph->WidthA = abc.A * FScaleX;
            glyph->WidthB = abc.B * FScaleX;
            glyph->WidthC = abc.C * FScaleX;
            glyph->WidthF = glyph->WidthA + glyph->WidthB + glyph->WidthC;
        }
    }
    std::vector<quint8> data;
    if (!FSource->GlyphBitmap(index, byIndex, FGlyphFormat, FScaleX, FScaleY, glyph->gm, data))
        return glyph;
    glyph->RowLen = GlyphRowLength(glyph->gm.gmBlackBoxX, FGlyphFormat);
    // A bitmap shorter than its black box (a faulty source) is dropped rather than read past.
    if (!data.empty() && data.size() >= size_t(glyph->RowLen) * glyph->gm.gmBlackBoxY)
        glyph->Data = std::move(data);
    return glyph;
}

// Grows a plain glyph by stamping shifted copies of it into a larger box. At depth 2, widths 1, 8,
// 1 become -1, 12, -1, still 10 in all, and the origin moves 2 pixels left and up so the shape
// stays centred on the plain one.
std::unique_ptr<TLVFontGlyph> TLVFontLayout::MakeOutlineGlyph(const TLVFontGlyph& s, int depth) const
{
    const quint32 d = quint32(depth);
    auto glyph = std::make_unique<TLVFontGlyph>();
    glyph->WidthA = s.WidthA - float(depth);
    glyph->WidthB = s.WidthB + float(2 * depth);
    glyph->WidthC = s.WidthC - float(depth);
    glyph->WidthF = s.WidthF; // outlined text advances exactly as plain text
    glyph->gm = s.gm;
    glyph->gm.gmBlackBoxX = s.gm.gmBlackBoxX + 2 * d;
    glyph->gm.gmBlackBoxY = s.gm.gmBlackBoxY + 2 * d;
    glyph->gm.gmptGlyphOriginX = s.gm.gmptGlyphOriginX - depth;
    glyph->gm.gmptGlyphOriginY = s.gm.gmptGlyphOriginY + depth;
    glyph->RowLen = GlyphRowLength(glyph->gm.gmBlackBoxX, FGlyphFormat);
    // An inkless glyph such as a space needs only the adjusted metrics.
    if (s.Data.empty())
        return glyph;

    // The buffer must start at zero, since the copies are merged into it rather than written over
    // it.
    glyph->Data.assign(size_t(glyph->RowLen) * glyph->gm.gmBlackBoxY, 0);
    const bool mono = FGlyphFormat == TLVGlyphFormat::Bitmap;
    // Merges one copy shifted by (dx, dy), with OR for bits and the maximum for gray levels, so
    // overlapping copies do not add up. Shifts of at most 2D stay inside the enlarged box.
    const auto combine = [&](quint32 dx, quint32 dy) {
        for (quint32 r = 0; r < s.gm.gmBlackBoxY; ++r) {
            const quint8* src = s.Data.data() + size_t(r) * size_t(s.RowLen);
            quint8* dst = glyph->Data.data() + size_t(r + dy) * size_t(glyph->RowLen);
            for (quint32 j = 0; j < s.gm.gmBlackBoxX; ++j) {
                if (mono) {
                    if (src[j >> 3] & (0x80 >> (j & 7))) {
                        const quint32 x = j + dx;
                        dst[x >> 3] |= quint8(0x80 >> (x & 7));
                    }
                } else {
                    dst[j + dx] = std::max(dst[j + dx], src[j]);
                }
            }
        }
    };
    // The border of a square of side 2D + 1 around the glyph.
    for (int k = -depth; k <= depth; ++k) {
        // Runs from 0 to 2D, and the four calls cover the bottom, top, right and left edges.
        // Corners are stamped twice, which the merge makes harmless. The unshifted position (D, D)
        // is not stamped: at depth 1 a lone pixel becomes eight pixels around an empty centre.
        const quint32 along = quint32(depth + k);
        combine(along, 2 * d);
        combine(along, 0);
        combine(2 * d, along);
        combine(0, along);
    }
    return glyph;
}

// The plain glyph is loaded even when an outline is wanted, because the outline is grown from it.
// The reference stays valid until FreeGlyphs.
const TLVFontGlyph& TLVFontLayout::EnsureIndexGlyph(quint32 index)
{
    TLVGlyphTable& plain = GlyphTable(FGlyphsIdx, 0);
    TLVFontGlyph* glyph = plain.Get(index);
    if (!glyph)
        glyph = plain.Put(index, LoadGlyph(index, true));
    if (FOutlineDepth == 0)
        return *glyph;
    TLVGlyphTable& outline = GlyphTable(FGlyphsIdx, FOutlineDepth);
    if (TLVFontGlyph* grown = outline.Get(index))
        return *grown;
    return *outline.Put(index, MakeOutlineGlyph(*glyph, FOutlineDepth));
}

// Ends the life of all cached glyphs and of the references handed out to them. The measured widths
// are kept.
void TLVFontLayout::FreeGlyphs()
{
    for (auto& table : FGlyphs)
        table.reset();
    for (auto& table : FGlyphsIdx)
        table.reset();
}

// Creates the tables for depth 0 and the current depth even for empty text, which lets TextOut
// dereference its table and every lookup in it without null checks.
void TLVFontLayout::EnsureGlyphs(const QString& s)
{
    TLVGlyphTable& plain = GlyphTable(FGlyphs, 0);
    TLVGlyphTable* outline = FOutlineDepth > 0 ? &GlyphTable(FGlyphs, FOutlineDepth) : nullptr;
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        TLVFontGlyph* glyph = plain.Get(c);
        if (!glyph)
            glyph = plain.Put(c, LoadGlyph(c, false));
        if (outline && !outline->Get(c))
            outline->Put(c, MakeOutlineGlyph(*glyph, FOutlineDepth));
    }
}

qint32 TLVFontLayout::GlyphTop(qint32 y, const TLVFontGlyph& glyph) const
{
    const qint64 originY = glyph.gm.gmptGlyphOriginY;
    qint64 top;
    // In the Windows flag values TA_BASELINE contains the TA_BOTTOM bit, so this test comes first
    // and compares the whole mask. With y 100, origin 14, ascent 19 and descent 5, the top row is
    // 86 for baseline, 81 for bottom and 105 for top alignment.
    if ((FTextAlign & TA_BASELINE) == TA_BASELINE)
        top = qint64(y) - originY;
    else if (FTextAlign & TA_BOTTOM)
        top = qint64(y) - originY - FTextMetric.tmDescent;
    else
        top = qint64(y) - originY + FTextMetric.tmAscent;
    return qint32(std::clamp<qint64>(top, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Clips the glyph box to the image before touching pixels, in 64-bit arithmetic so that positions
// clamped to the ends of the 32-bit range do not overflow.
void TLVFontLayout::DrawGlyph(QImage& bitmap, const TLVFontGlyph& glyph, qint32 left, qint32 top, TColor32 color) const
{
    if (glyph.Data.empty())
        return;
    const qint64 width = bitmap.width();
    const qint64 height = bitmap.height();
    const qint64 bbx = glyph.gm.gmBlackBoxX;
    const qint64 bby = glyph.gm.gmBlackBoxY;
    // Rows and columns before the image are skipped: with top -3 drawing starts at glyph row 3.
    const qint64 r0 = std::max<qint64>(0, -qint64(top));
    const qint64 r1 = std::min<qint64>(bby, height - top);
    const qint64 j0 = std::max<qint64>(0, -qint64(left));
    const qint64 j1 = std::min<qint64>(bbx, width - left);
    if (r0 >= r1 || j0 >= j1)
        return;
    const TColor32 rgb = color & 0xFFFFFF;
    const int levels = GlyphFormatLevels(FGlyphFormat);
    const quint8* gray = FGlyphFormat == TLVGlyphFormat::Gray2 ? GrayLevels5.data()
        : FGlyphFormat == TLVGlyphFormat::Gray4                ? GrayLevels17.data()
                                                               : GrayLevels65.data();
    for (qint64 r = r0; r < r1; ++r) {
        const quint8* src = glyph.Data.data() + r * glyph.RowLen;
        // The pointer is shifted by left so that the glyph column indexes it directly. With left
        // -3 the loop starts at column 3, and line[3] is the first pixel of the row.
        auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(int(top + r))) + left;
        if (FGlyphFormat == TLVGlyphFormat::Bitmap) {
            // Full coverage needs no blending; writing the opaque colour gives what BlendPixel
            // would give for alpha 255.
            const TColor32 opaque = 0xFF000000u | rgb;
            for (qint64 j = j0; j < j1; ++j)
                if (src[j >> 3] & (0x80 >> (j & 7)))
                    line[j] = opaque;
        } else {
            for (qint64 j = j0; j < j1; ++j) {
                // The cap keeps an oversized source value inside the level table. In Gray4, level
                // 8 of 16 becomes alpha 128.
                const int v = std::min<int>(src[j], levels);
                if (v != 0)
                    BlendPixel((TColor32(gray[v]) << 24) | rgb, line[j]);
            }
        }
    }
}

void TLVFontLayout::DrawTextLines(QImage& bitmap, qint32 x, qint32 right, qint32 baseline, TColor32 color) const
{
    if (FFontStyle.testFlag(TLVFontStyle::Underline))
        DrawTextLine(bitmap, x, right, baseline, FTextMetric.otmptUnderscorePosition, FTextMetric.otmptUnderscoreSize,
                     color);
    if (FFontStyle.testFlag(TLVFontStyle::StrikeOut)) {
        // Where the canvas draws it: centred a third of the ascent above the baseline, as thick
        // as the underline.
        const qint32 size = std::max(1, FTextMetric.otmptUnderscoreSize);
        // The position names the top edge of the line, so half its thickness is added to centre
        // it. Ascent 19 and size 1 give 6.33 + 0.5, rounded to 7 pixels above the baseline.
        DrawTextLine(bitmap, x, right, baseline, RoundPixel(FTextMetric.tmAscent / 3.0 + size / 2.0), size, color);
    }
}

void TLVFontLayout::DrawTextLine(QImage& bitmap, qint32 x, qint32 right, qint32 baseline, qint32 position,
                                 qint32 size, TColor32 color) const
{
    // A small font rounds its line to less than a pixel; it is drawn one pixel thick.
    const qint64 top = qint64(baseline) - position;
    // The bottom row is exclusive: baseline 100, position 7 and size 1 cover row 93 alone. A span
    // whose right edge is not beyond x draws nothing.
    const qint64 bottom = top + std::max(1, size);
    const qint64 x0 = std::max<qint64>(x, 0);
    const qint64 x1 = std::min<qint64>(right, bitmap.width());
    const qint64 y0 = std::max<qint64>(top, 0);
    const qint64 y1 = std::min<qint64>(bottom, bitmap.height());
    for (qint64 y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(int(y)));
        for (qint64 i = x0; i < x1; ++i)
            BlendPixel(color, line[i]);
    }
}

// Glyphs are all loaded before the first pixel is drawn, so the table does not change while the
// loop and the last pointer refer into it.
void TLVFontLayout::TextOut(QImage& bitmap, qint32 x, qint32 y, const QString& text, TColor32 color)
{
    if (bitmap.format() != QImage::Format_ARGB32)
        return;
    const QString s = PrecomposeString(text);
    EnsureGlyphs(s);
    const TLVGlyphTable& table = *FGlyphs[size_t(FOutlineDepth)];
    // The pen stays fractional and only glyph positions are rounded, so errors do not pile up.
    // Advances of 7.4 put it at 7.4, 14.8 and 22.2, which round to 7, 15 and 22.
    double pen = x;
    double half = 0;
    const TLVFontGlyph* last = nullptr;
    qint32 lastTop = 0;
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        const TLVFontGlyph& glyph = *table.Get(c);
        const bool mark = isCombiningMark(c);
        // After a character 10 wide the pen is at 10; a mark is placed from 5, and the pen then
        // returns to 10 plus the mark's own advance. Marks in a row use the same half, since marks
        // do not update it, and a mark at the start is not moved.
        if (mark)
            pen -= half;
        else
            half = glyph.WidthF / 2.0;
        const qint32 left = RoundPixel(pen + double(glyph.WidthA));
        const qint32 top = GlyphTop(y, glyph);
        DrawGlyph(bitmap, glyph, left, top, color);
        last = &glyph;
        lastTop = top;
        pen += double(glyph.WidthF);
        if (mark)
            pen += half;
    }
    // Adding the origin back to the last glyph's top recovers the baseline whatever the alignment
    // flags. Empty text has no last glyph and gets no lines.
    if (last)
        DrawTextLines(bitmap, x, RoundPixel(pen), lastTop + last->gm.gmptGlyphOriginY, color);
}

qint32 TLVFontLayout::TextWidth(const QString& text)
{
    const QString s = PrecomposeString(text);
    qint64 sum = 0;
    for (const QChar c : s)
        sum += RoundPixel(CharWidth(c.unicode()));
    return qint32(std::clamp<qint64>(sum, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Both pointers may be null. The loop goes on past maxExtent so that alpDX is filled completely;
// advances of 7.4 with a limit of 15 give extents 7, 15, 22 and a fit of 2.
bool TLVFontLayout::GetTextExtentExPoint(const QString& text, qint32 maxExtent, qint32* lpnFit,
                                         TLVFontCharWidths* alpDX, QSize& lpSize)
{
    if (alpDX)
        alpDX->resize(text.size());
    if (lpnFit)
        *lpnFit = 0;
    float s = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        s += CharWidth(text[i].unicode());
        const qint32 extent = RoundPixel(s);
        if (lpnFit && extent <= maxExtent)
            *lpnFit = qint32(i + 1);
        if (alpDX)
            (*alpDX)[i] = extent;
    }
    lpSize = QSize(RoundPixel(s), TextHeight());
    return true;
}

qint64 TLVFontLayout::MemoryUsage() const
{
    qint64 bytes = sizeof(*this) + FCharWidths->MemoryUsage();
    for (const auto& table : FGlyphs)
        if (table)
            bytes += table->MemoryUsage();
    for (const auto& table : FGlyphsIdx)
        if (table)
            bytes += table->MemoryUsage();
    return bytes;
}

// ---- Cache ------------------------------------------------------------------------------

std::shared_ptr<TLVFontLayout> TLVFontLayouts::Find(const QString& fontName, qint32 fontHeight,
                                                    TLVFontStyles fontStyle, float scaleX, float scaleY,
                                                    TLVFontGlyphAntiAlias antiAlias, qsizetype* index) const
{
    // Scale tolerance lets two cached layouts match one request: 1.0 and 1.00015 are distinct, yet
    // both match 1.00008. Searching from the end picks the more recently used one.
    for (qsizetype i = Count() - 1; i >= 0; --i) {
        const auto& layout = FItems[size_t(i)];
        if (layout->FontHeight() == fontHeight && layout->FontStyle() == fontStyle
            && sameScale(layout->ScaleX(), scaleX) && sameScale(layout->ScaleY(), scaleY)
            && layout->FaceName() == fontName && layout->AntiAlias() == antiAlias) {
            // Written only on a hit; on a miss the caller's value stays as it was.
            if (index)
                *index = i;
            return layout;
        }
    }
    return nullptr;
}

TLVFontLayoutManager::TLVFontLayoutManager(std::shared_ptr<ILVGlyphSourceFactory> factory)
    : FFactory(std::move(factory))
{
}

TLVFontLayoutManager::~TLVFontLayoutManager() = default;

std::shared_ptr<TLVFontLayout> TLVFontLayoutManager::GetFontLayout(const QString& fontName, qint32 fontHeight,
                                                                   TLVFontStyles fontStyle, float scaleX,
                                                                   float scaleY, TLVFontGlyphAntiAlias antiAlias)
{
    auto& items = FLayouts.FItems;
    qsizetype index = -1;
    if (auto hit = FLayouts.Find(fontName, fontHeight, fontStyle, scaleX, scaleY, antiAlias, &index)) {
        // Moves the hit to the end and keeps the order of the rest: A, B, C, D with index 1
        // becomes A, C, D, B.
        std::rotate(items.begin() + index, items.begin() + index + 1, items.end());
        return hit;
    }
    if (!items.empty()) {
        // Held by value because erase_if shifts the elements, and a reference to the last slot
        // could then see another layout. With A at count 0, B at 1 and C newest at 0, only A is
        // dropped.
        const auto newest = items.back();
        std::erase_if(items, [&](const std::shared_ptr<TLVFontLayout>& layout) {
            return layout != newest && layout->RefCount() == 0;
        });
    }
    // Added to the list only after construction succeeds, so a font that throws leaves no entry
    // and the next request tries again. Layouts dropped just before are not restored.
    auto layout = std::make_shared<TLVFontLayout>(FFactory->CreateGlyphSource(fontName, fontHeight, fontStyle),
                                                  fontName, fontHeight, fontStyle, scaleX, scaleY, antiAlias);
    items.push_back(layout);
    return layout;
}

void TLVFontLayoutManager::ClearCache()
{
    FLayouts.FItems.clear();
}

TLVFontLayoutManager& FontLayoutManager()
{
    // A function-local static is initialized once, even with concurrent first calls, and lives
    // until the process exits.
    static TLVFontLayoutManager manager(std::make_shared<TFreeTypeGlyphSourceFactory>());
    return manager;
}

} // namespace tunelog
