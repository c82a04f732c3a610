#pragma once
// Glyph-cache font layouts: text drawn into 32-bit ARGB bitmaps (QImage::Format_ARGB32, one
// quint32 $AARRGGBB per pixel) without a painter. A layout holds one font at one height,
// style, horizontal and vertical scale and anti-alias level; each glyph is rendered once by
// the layout's glyph source into a small 1-bit or gray-level bitmap, kept, and blended into
// the target pixel by pixel with BlendPixel. Layouts can also give every glyph grown by 1 to
// 6 pixels in every direction (the outline depth) for outlined text. The shaped path for
// complex scripts (TextOutUniscribe and its measures) is in LVShaping.h.
//
// Ownership: the layout cache (TLVFontLayoutManager) and the callers share each layout. A
// caller that keeps a layout holds its shared pointer and counts itself with AddRef/Release;
// the count decides which layouts the cache may drop, and dropping one from the cache never
// frees a layout that a caller still holds.
//
// Threads: one manager per process (FontLayoutManager()), used from the GUI thread only, as
// are the layouts; only the reference count is atomic.
//
// Failures: a font whose metrics cannot be read makes the layout's constructor throw
// EOSError; a glyph that cannot be rendered draws nothing and advances by its widths. Pixels
// outside the target image are never written.
#include "platform/TextAlign.h"
#include "textrender/LVGlyphSource.h"

#include <QList>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QImage;

namespace tunelog {

using TColor32 = quint32; // $AARRGGBB

enum class TLVFontGlyphAntiAlias { None, Default, Low, Normal, High };

// One rendered glyph. Widths are multiplied by the layout's horizontal scale already; glyphs
// loaded by glyph index (shaped text) keep widths 0. An empty Data is a glyph without ink.
struct TLVFontGlyph {
    qint32 RowLen = 0; // bytes per bitmap row (padded to 4 bytes)
    TLVGlyphMetrics gm;
    std::vector<quint8> Data;
    float WidthF = 0; // advance: A + B + C
    float WidthA = 0; // left bearing
    float WidthB = 0; // black box
    float WidthC = 0; // right bearing
};

// The scaled metrics of a layout (pixels at the layout's scale).
struct TLVFontTextMetric {
    qint32 tmAscent = 0;
    qint32 tmDescent = 0;
    qint32 tmHeight = 0;
    qint32 tmAveCharWidth = 0;
    qint32 tmInternalLeading = 0;
    qint32 tmExternalLeading = 0;
    qint32 otmptSubscriptSize = 0;
    qint32 otmptSuperscriptSize = 0;
    qint32 otmptSubscriptOffset = 0;
    qint32 otmptSuperscriptOffset = 0;
    qint32 otmptUnderscoreSize = 0;
    qint32 otmptUnderscorePosition = 0;
    float OneUnitF = 0; // pixels per font design unit
    qint32 otmEMSquare = 0;

    friend bool operator==(const TLVFontTextMetric&, const TLVFontTextMetric&) = default;
};

// Partial extents: entry i is the width of the first i + 1 characters (or glyphs).
using TLVFontCharWidths = QList<qint32>;

// ---- Blending ---------------------------------------------------------------------------

using TLVBlendTable = std::array<std::array<quint8, 256>, 256>;

// Entry [a][b] = a × b / 255 rounded to nearest.
constexpr TLVBlendTable InitBlendTable()
{
    TLVBlendTable t{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            t[a][b] = quint8((a * b * 2 + 255) / 510);
    return t;
}

// Gray level n of a format with `levels` + 1 levels as alpha 0..255: n × 255 / levels with
// halves rounded up (5 levels: 0, 64, 128, 191, 255).
template<int Levels>
constexpr std::array<quint8, Levels + 1> InitGrayLevelTable()
{
    std::array<quint8, Levels + 1> t{};
    for (int n = 0; n <= Levels; ++n)
        t[n] = quint8((n * 255 * 2 + Levels) / (2 * Levels));
    return t;
}

inline constexpr TLVBlendTable BlendTable = InitBlendTable();
inline constexpr std::array<quint8, 5> GrayLevels5 = InitGrayLevelTable<4>();
inline constexpr std::array<quint8, 17> GrayLevels17 = InitGrayLevelTable<16>();
inline constexpr std::array<quint8, 65> GrayLevels65 = InitGrayLevelTable<64>();

// Blends colour C over pixel P by C's alpha α: α 0 leaves P, α 255 replaces it; otherwise
// every byte (blue, green, red, alpha) becomes blend[α][C's byte] + blend[255 − α][P's byte],
// C's alpha byte being α itself.
inline void BlendPixel(TColor32 C, TColor32& P)
{
    const quint32 a = C >> 24;
    if (a == 0)
        return;
    if (a == 255) {
        P = C;
        return;
    }
    const quint8* fg = BlendTable[a].data();
    const quint8* bg = BlendTable[255 - a].data();
    const quint32 b = fg[C & 0xFF] + bg[P & 0xFF];
    const quint32 g = fg[(C >> 8) & 0xFF] + bg[(P >> 8) & 0xFF];
    const quint32 r = fg[(C >> 16) & 0xFF] + bg[(P >> 16) & 0xFF];
    const quint32 alpha = fg[a] + bg[P >> 24];
    P = (alpha << 24) | (r << 16) | (g << 8) | b;
}

// 16.16 fixed point: the integer part in the high word, the fraction × 65535 rounded in the
// low word (1.0 gives $00010000, 1.5 gives $00018000).
quint32 FloatToFixed(float x);

// ---- Layout -----------------------------------------------------------------------------

// The layout's transformation of glyph outlines: the scales as 16.16 fixed point values.
struct TLVFontMatrix {
    quint32 eM11 = 0x10000;
    quint32 eM12 = 0;
    quint32 eM21 = 0;
    quint32 eM22 = 0x10000;
};

class TLVGlyphTable;
class TLVCharWidthTable;

class TLVFontLayout {
public:
    // Stores the parameters, sets the matrix from the scales and reads the metrics through
    // `source` (EOSError when the font's metrics at its design size cannot be read).
    TLVFontLayout(std::unique_ptr<ILVGlyphSource> source, const QString& fontName, qint32 fontHeight,
                  TLVFontStyles fontStyle, float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias);
    // Only the parameters: no source, metrics or matrix. Such a layout measures 0 and draws
    // nothing; the cache compares it like any other.
    static std::shared_ptr<TLVFontLayout> CreateNoInit(const QString& fontName, qint32 fontHeight, TLVFontStyles fontStyle,
                                                       float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias);
    ~TLVFontLayout();
    TLVFontLayout(const TLVFontLayout&) = delete;
    TLVFontLayout& operator=(const TLVFontLayout&) = delete;

    // Users that keep the layout; nothing is freed when the count reaches 0 (the cache decides).
    int AddRef();
    int Release();
    int RefCount() const;

    const QString& FaceName() const { return FFontName; }
    qint32 FontHeight() const { return FFontHeight; }
    TLVFontStyles FontStyle() const { return FFontStyle; }
    float ScaleX() const { return FScaleX; }
    float ScaleY() const { return FScaleY; }
    TLVFontGlyphAntiAlias AntiAlias() const { return FAntiAlias; }
    TLVGlyphFormat GlyphFormat() const { return FGlyphFormat; }
    const TLVFontMatrix& Matrix() const { return Fmat; }
    const TLVFontTextMetric& TextMetric() const { return FTextMetric; }

    // 0 draws the plain glyphs, 1..6 the glyphs grown by that many pixels; other values are
    // ignored.
    void SetOutlineDepth(int depth);
    int OutlineDepth() const { return FOutlineDepth; }
    // TA_* flags: the vertical ones place the text (top, bottom or baseline at Y), and
    // TA_RTLREADING makes shaped text a right-to-left paragraph.
    void SetTextAlign(quint32 flags);
    quint32 TextAlign() const { return FTextAlign; }

    qint32 TextHeight() const { return FTextMetric.tmHeight; }
    // The text (precomposed) as the sum of its code units' widths, each rounded first.
    qint32 TextWidth(const QString& text);
    // Running widths of the text as it stands (not precomposed): lpnFit receives how many
    // leading code units still fit into maxExtent, alpDX (resized to the text's length) the
    // rounded running width after each code unit, lpSize the rounded total and TextHeight.
    bool GetTextExtentExPoint(const QString& text, qint32 maxExtent, qint32* lpnFit, TLVFontCharWidths* alpDX,
                              QSize& lpSize);
    // Draws the precomposed text at (x, y) in color's red, green and blue: coverage gives the
    // glyph pixels their alpha (color's own alpha only affects the underline and strike-out
    // lines, which the style asks for and which are at least one pixel thick). Combining
    // marks (U+0300–U+036F, U+1AB0–U+1AFF, U+1DC0–U+1DFF, U+20D0–U+20FF, U+FE20–U+FE2F) are
    // placed back by half the advance of the character before them. `bitmap` must be
    // Format_ARGB32; other images are left alone.
    void TextOut(QImage& bitmap, qint32 x, qint32 y, const QString& text, TColor32 color);

    // The shaped path (bidirectional runs, complex scripts), in LVShaping.cpp. Same colour
    // rules as TextOut; the text is not precomposed; a text that cannot be shaped draws
    // nothing and measures 0. Fit count and extents count glyphs, bounded by the text length.
    void TextOutUniscribe(QImage& bitmap, qint32 x, qint32 y, const QString& text, TColor32 color);
    qint32 TextWidthUniscribe(const QString& text);
    bool GetTextExtentExPointUniscribe(const QString& text, qint32 maxExtent, qint32* lpnFit,
                                       TLVFontCharWidths* alpDX, QSize& lpSize);

    // Bytes held by the layout itself: width pages, glyph tables and glyph bitmaps (not the
    // font data of its source).
    qint64 MemoryUsage() const;

private:
    struct NoInitTag {};
    TLVFontLayout(NoInitTag, const QString& fontName, qint32 fontHeight, TLVFontStyles fontStyle, float scaleX,
                  float scaleY, TLVFontGlyphAntiAlias antiAlias);

    void InitLayout();
    // Rounds half to even into the 32-bit range: positions far off the image are clamped,
    // never undefined.
    static qint32 RoundPixel(double v);
    void EnsureGlyphs(const QString& s);
    // The glyph of a glyph index in the table of the current depth, loaded or grown when
    // missing (the shaped path).
    const TLVFontGlyph& EnsureIndexGlyph(quint32 index);
    std::unique_ptr<TLVFontGlyph> LoadGlyph(quint32 index, bool byIndex);
    std::unique_ptr<TLVFontGlyph> MakeOutlineGlyph(const TLVFontGlyph& s, int depth) const;
    void FreeGlyphs();
    float CharWidth(char16_t c);
    float MeasureCharWidth(char16_t c);
    TLVGlyphTable& GlyphTable(std::array<std::unique_ptr<TLVGlyphTable>, 7>& tables, int depth);
    // Blends one glyph with its top-left pixel at (left, top).
    void DrawGlyph(QImage& bitmap, const TLVFontGlyph& glyph, qint32 left, qint32 top, TColor32 color) const;
    // The top row of a glyph for the pen at y, by the vertical alignment flags.
    qint32 GlyphTop(qint32 y, const TLVFontGlyph& glyph) const;
    // The underline and the strike-out line the style asks for, from x to right, blended with
    // color's own alpha; each at least one pixel thick.
    void DrawTextLines(QImage& bitmap, qint32 x, qint32 right, qint32 baseline, TColor32 color) const;
    // One such line: its top `position` pixels above the baseline (below: negative).
    void DrawTextLine(QImage& bitmap, qint32 x, qint32 right, qint32 baseline, qint32 position, qint32 size,
                      TColor32 color) const;

    std::unique_ptr<ILVGlyphSource> FSource; // also holds the shaping state of the font
    std::atomic<int> FRefCount{0};
    QString FFontName;
    qint32 FFontHeight = 0;
    TLVFontStyles FFontStyle;
    std::unique_ptr<TLVCharWidthTable> FCharWidths;
    std::array<std::unique_ptr<TLVGlyphTable>, 7> FGlyphs; // by code unit; 0 plain, 1..6 outline
    std::array<std::unique_ptr<TLVGlyphTable>, 7> FGlyphsIdx; // by glyph index (shaped text)
    int FOutlineDepth = 0;
    float FScaleX = 1;
    float FScaleY = 1;
    TLVFontMatrix Fmat;
    TLVFontTextMetric FTextMetric;
    quint32 FTextAlign = TA_TOP | TA_LEFT;
    TLVGlyphFormat FGlyphFormat = TLVGlyphFormat::Bitmap;
    TLVFontGlyphAntiAlias FAntiAlias = TLVFontGlyphAntiAlias::None;
};

// The cache's list, ordered from least to most recently used.
class TLVFontLayouts {
public:
    // The matching layout or null: same height and style, scales equal within
    // max(min(|a|, |b|) × 0.0001, 0.0001), the same name (case-sensitive) and anti-alias
    // value; searched from the most recent backwards. Returns the position too.
    std::shared_ptr<TLVFontLayout> Find(const QString& fontName, qint32 fontHeight, TLVFontStyles fontStyle,
                                        float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias,
                                        qsizetype* index = nullptr) const;
    qsizetype Count() const { return qsizetype(FItems.size()); }
    const std::shared_ptr<TLVFontLayout>& operator[](qsizetype i) const { return FItems[size_t(i)]; }

private:
    friend class TLVFontLayoutManager;
    std::vector<std::shared_ptr<TLVFontLayout>> FItems;
};

// The process's cache of layouts. It holds every layout whose count is above 0 plus the most
// recently used one; it has no count limit.
class TLVFontLayoutManager {
public:
    explicit TLVFontLayoutManager(std::shared_ptr<ILVGlyphSourceFactory> factory);
    ~TLVFontLayoutManager();
    TLVFontLayoutManager(const TLVFontLayoutManager&) = delete;
    TLVFontLayoutManager& operator=(const TLVFontLayoutManager&) = delete;

    // The cached layout (now the most recent) or a new one. On a miss, every cached layout
    // whose count is 0 is dropped first, except the most recent. The count is not raised.
    // Errors of creating the layout (EOSError) reach the caller.
    std::shared_ptr<TLVFontLayout> GetFontLayout(const QString& fontName, qint32 fontHeight, TLVFontStyles fontStyle,
                                                 float scaleX, float scaleY, TLVFontGlyphAntiAlias antiAlias);
    // Drops every cached layout whatever its count (layouts still held stay alive with their
    // holders).
    void ClearCache();
    const TLVFontLayouts& Layouts() const { return FLayouts; }

private:
    std::shared_ptr<ILVGlyphSourceFactory> FFactory;
    TLVFontLayouts FLayouts;
};

// The one manager of the process, over FreeType and fontconfig, created at the first call.
TLVFontLayoutManager& FontLayoutManager();

} // namespace tunelog
