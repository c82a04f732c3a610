#pragma once
// The glyph source of real fonts: fontconfig finds the font file of a face name and style (a
// name that is not installed gets fontconfig's substitute, so "Arial" is Liberation Sans
// here), FreeType renders the glyphs and reads the metrics from the face's OS/2, hhea and
// post tables, and HarfBuzz shapes the runs.
//
// Font heights follow the canvas's sign rule: negative is the character (em) height in
// pixels, positive the cell height (ascent + descent; the em height it gives is rounded to
// whole pixels, as the canvas does), 0 the default character height of 12 pixels. Gray glyphs are FreeType's 256-level coverage quantised to 5, 17 or 65 levels;
// 1-bit glyphs use FreeType's monochrome renderer. Glyphs are hinted lightly (gray) or for
// monochrome output; advance widths are the unhinted design advances at the pixel size.
//
// A run "lacks its script" (ShapeRun is false) when it holds characters of its own script and
// the font has a glyph for none of them.
//
// Threads: a factory and its sources are used from one thread (the layouts' GUI thread);
// they keep the FreeType library alive between them.
#include "textrender/LVGlyphSource.h"

#include <QHash>

#include <memory>

struct FT_LibraryRec_;

namespace tunelog {

// The font file fontconfig chooses for a face name and style.
struct TFontFileMatch {
    QString FileName;
    int FaceIndex = 0;
    QString FamilyName;
};

class TFreeTypeGlyphSourceFactory : public ILVGlyphSourceFactory {
public:
    TFreeTypeGlyphSourceFactory();
    ~TFreeTypeGlyphSourceFactory() override;

    // EOSError when neither the font nor a substitute can be opened as a scalable font.
    std::unique_ptr<ILVGlyphSource> CreateGlyphSource(const QString& faceName, qint32 height,
                                                      TLVFontStyles style) override;
    // EOSError when fontconfig finds no font at all.
    TFontFileMatch MatchFontFile(const QString& faceName, TLVFontStyles style);

private:
    std::shared_ptr<FT_LibraryRec_> FLibrary;
    QHash<QString, TFontFileMatch> FMatches; // by style bits and face name
};

} // namespace tunelog
