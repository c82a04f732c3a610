#pragma once
// A glyph source with fixed, easy numbers for the layout tests: every code unit's glyph is a
// solid box (full coverage) standing on the baseline, its widths come from a table, and
// shaping maps each code unit to the glyph of the same number (reversed in right-to-left runs).
#include "textrender/LVGlyphSource.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tunelog::test {

struct SyntheticFont {
    // Design units (em 2048, as a common sans serif font).
    qint32 Em = 2048;
    qint32 Ascent = 1854;
    qint32 Descent = 434;
    qint32 AveCharWidth = 904;
    qint32 ExternalLeading = 67;
    qint32 SubscriptSize = 1434;
    qint32 SuperscriptSize = 1434;
    qint32 SubscriptOffset = 286;
    qint32 SuperscriptOffset = 983;
    qint32 UnderscoreSize = 150;
    qint32 UnderscorePosition = -217;
    bool MetricsFail = false;
    // Only the first metrics reading fails (a font whose metrics at its own height cannot be
    // read); the heights of every reading asked for, in order.
    bool FirstMetricsFail = false;
    QList<qint32> MetricsHeights;

    // A, B, C of a code unit in unscaled pixels; others get DefaultWidths. Blanks have no ink.
    QHash<char16_t, TLVABCWidths> Widths;
    TLVABCWidths DefaultWidths{1, 6, 1};
    // Height of every glyph box in unscaled pixels (scaled by the vertical scale).
    int BoxHeight = 10;
    // Per code unit, a box of its own size (unscaled pixels) instead of B × BoxHeight.
    QHash<char16_t, QSize> Boxes;

    // The coverage of every ink pixel in gray formats; -1: the format's highest level.
    int CoverageLevel = -1;

    // Shaping: advances per glyph (default: A + B + C rounded), scripts the font lacks, code
    // units that give no glyph (ligated away) and ones that give two.
    QHash<quint32, qint32> Advances;
    QSet<int> MissingScripts;
    QSet<char16_t> Dropped;
    QSet<char16_t> Doubled;

    // Counts what the layouts ask for.
    int BitmapCalls = 0;
    int WidthCalls = 0;
};

class SyntheticGlyphSource final : public ILVGlyphSource {
public:
    SyntheticGlyphSource(std::shared_ptr<SyntheticFont> font, qint32 height) : m_font(std::move(font)), m_height(height) {}

    bool OutlineMetrics(qint32 height, TLVOutlineMetrics& m) override
    {
        m_font->MetricsHeights << height;
        if (m_font->MetricsFail || (m_font->FirstMetricsFail && m_font->MetricsHeights.size() == 1))
            return false;
        const SyntheticFont& f = *m_font;
        const double factor = emPixels(height) / double(f.Em);
        const auto px = [factor](double v) { return qint32(std::nearbyint(v * factor)); };
        m = TLVOutlineMetrics{};
        m.EMSquare = f.Em;
        m.tmAscent = px(f.Ascent);
        m.tmDescent = px(f.Descent);
        m.tmHeight = m.tmAscent + m.tmDescent;
        m.tmInternalLeading = m.tmHeight - px(f.Em);
        m.tmExternalLeading = px(f.ExternalLeading);
        m.tmAveCharWidth = px(f.AveCharWidth);
        m.SubscriptSize = px(f.SubscriptSize);
        m.SuperscriptSize = px(f.SuperscriptSize);
        m.SubscriptOffset = px(f.SubscriptOffset);
        m.SuperscriptOffset = px(f.SuperscriptOffset);
        m.UnderscoreSize = px(f.UnderscoreSize);
        m.UnderscorePosition = px(f.UnderscorePosition);
        return true;
    }

    bool CharABCWidths(char16_t c, TLVABCWidths& abc) override
    {
        ++m_font->WidthCalls;
        abc = widths(c);
        return true;
    }

    bool GlyphBitmap(quint32 code, bool byIndex, TLVGlyphFormat format, float scaleX, float scaleY,
                     TLVGlyphMetrics& gm, std::vector<quint8>& data) override
    {
        ++m_font->BitmapCalls;
        const char16_t c = char16_t(code);
        const TLVABCWidths abc = widths(c);
        const QSize box = m_font->Boxes.value(c, QSize(int(std::nearbyint(abc.B)), m_font->BoxHeight));
        gm = TLVGlyphMetrics{};
        gm.gmBlackBoxX = quint32(std::lround(box.width() * scaleX));
        gm.gmBlackBoxY = quint32(std::lround(box.height() * scaleY));
        gm.gmptGlyphOriginX = qint32(std::lround(abc.A * scaleX));
        gm.gmptGlyphOriginY = qint32(gm.gmBlackBoxY);
        gm.gmCellIncX = qint16(std::lround((abc.A + abc.B + abc.C) * scaleX));
        data.clear();
        if (c == u' ' || gm.gmBlackBoxX == 0 || gm.gmBlackBoxY == 0)
            return true;
        const qint32 rowLen = GlyphRowLength(gm.gmBlackBoxX, format);
        data.assign(size_t(rowLen) * gm.gmBlackBoxY, 0);
        for (quint32 r = 0; r < gm.gmBlackBoxY; ++r)
            for (quint32 j = 0; j < gm.gmBlackBoxX; ++j) {
                quint8* row = data.data() + size_t(r) * size_t(rowLen);
                if (format == TLVGlyphFormat::Bitmap)
                    row[j >> 3] |= quint8(0x80 >> (j & 7));
                else
                    row[j] = quint8(m_font->CoverageLevel < 0 ? GlyphFormatLevels(format) : m_font->CoverageLevel);
            }
        return true;
    }

    bool ShapeRun(const char16_t* text, int length, UScriptCode script, bool rightToLeft,
                  std::vector<TLVShapedGlyph>& glyphs) override
    {
        glyphs.clear();
        if (m_font->MissingScripts.contains(int(script)))
            return false;
        for (int i = 0; i < length; ++i) {
            const char16_t c = text[i];
            if (m_font->Dropped.contains(c))
                continue;
            const TLVABCWidths abc = widths(c);
            const qint32 advance = m_font->Advances.value(c, qint32(std::nearbyint(abc.A + abc.B + abc.C)));
            glyphs.push_back(TLVShapedGlyph{c, advance, 0, 0});
            if (m_font->Doubled.contains(c))
                glyphs.push_back(TLVShapedGlyph{c, advance, 0, 0});
        }
        if (rightToLeft)
            std::reverse(glyphs.begin(), glyphs.end());
        return true;
    }

private:
    double emPixels(qint32 height) const
    {
        if (height < 0)
            return -double(height);
        if (height > 0)
            return double(height) * m_font->Em / double(m_font->Ascent + m_font->Descent);
        return 12;
    }
    TLVABCWidths widths(char16_t c) const { return m_font->Widths.value(c, m_font->DefaultWidths); }

    std::shared_ptr<SyntheticFont> m_font;
    qint32 m_height;
};

class SyntheticGlyphSourceFactory final : public ILVGlyphSourceFactory {
public:
    explicit SyntheticGlyphSourceFactory(std::shared_ptr<SyntheticFont> font = std::make_shared<SyntheticFont>())
        : Font(std::move(font))
    {
    }
    std::unique_ptr<ILVGlyphSource> CreateGlyphSource(const QString&, qint32 height, TLVFontStyles) override
    {
        ++Created;
        return std::make_unique<SyntheticGlyphSource>(Font, height);
    }

    std::shared_ptr<SyntheticFont> Font;
    int Created = 0;
};

} // namespace tunelog::test
