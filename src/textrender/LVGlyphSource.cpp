/*
 * Gives the row size and value range of the glyph bitmap formats.
 */
#include "textrender/LVGlyphSource.h"

namespace tunelog {

qint32 GlyphRowLength(quint32 width, TLVGlyphFormat format)
{
    // Counted in 64 bits so that width * 8 cannot wrap; 5 gray pixels are 40 bits, hence 8 bytes.
    const quint64 bits = format == TLVGlyphFormat::Bitmap ? quint64(width) : quint64(width) * 8;
    return qint32(((bits + 31) / 32) * 4);
}

int GlyphFormatLevels(TLVGlyphFormat format)
{
    switch (format) {
    case TLVGlyphFormat::Bitmap:
        return 1;
    case TLVGlyphFormat::Gray2:
        return 4;
    case TLVGlyphFormat::Gray4:
        return 16;
    case TLVGlyphFormat::Gray8:
        return 64;
    }
    return 1;
}

} // namespace tunelog
