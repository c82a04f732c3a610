#pragma once
// Shaped text for the glyph-cache font layouts: a string becomes a list of positioned glyphs
// by itemizing (bidirectional embedding levels and script runs, ICU), ordering the runs
// visually (rule L2 of the bidirectional algorithm), and shaping and placing each run through
// the layout's glyph source (HarfBuzz for real fonts). The layout's TextOutUniscribe,
// TextWidthUniscribe and GetTextExtentExPointUniscribe (LVWinFonts.h) build on it.
//
// Shaping runs on every call; nothing of a shaped string is kept. When any run cannot be
// shaped (a script the font lacks), the whole list is empty: such a text draws nothing and
// measures 0. No exceptions are raised.
#include "textrender/LVGlyphSource.h"

#include <QString>

#include <vector>

namespace tunelog {

// One glyph of shaped text: its index in the font, its advance and its offset from the pen
// position, all in pixels of the font's unscaled height (YOffset positive upwards).
struct TLVGlyphItem {
    qint32 GlyphID = 0;
    qint32 Advance = 0;
    qint32 XOffset = 0;
    qint32 YOffset = 0;

    friend bool operator==(const TLVGlyphItem&, const TLVGlyphItem&) = default;
};

// Glyphs in visual order, left to right.
using TLVGlyphList = std::vector<TLVGlyphItem>;

// Shapes `text` with `source`. TA_RTLREADING in `textAlign` makes the paragraph right-to-left
// (level 1), otherwise it is left-to-right (level 0). The runs appear in visual order, each
// run's glyphs in the order the shaper gave them. `glyphs` is emptied first; on failure it
// stays empty and the result is false. Empty text gives an empty list and true.
bool ShapeTextUniscribe(ILVGlyphSource& source, const QString& text, quint32 textAlign, TLVGlyphList& glyphs);

} // namespace tunelog
