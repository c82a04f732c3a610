/*
 * Turns a face name, style and height into a glyph source backed by one font file. The factory
 * asks fontconfig for the file, remembers the answer and builds a source that shares its FreeType
 * library. The source opens the file twice, once through FreeType for metrics and bitmaps and once
 * through HarfBuzz for shaping, both set to the same size in 1/64 pixels. Outline metrics are
 * scaled from stored design values for the height asked, while widths, bitmaps and shaping use the
 * size fixed at construction. Bitmap calls change the face's transform for a moment, so calls on
 * one source must not overlap.
 */
#include "textrender/FreeTypeGlyphSource.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "platform/Rounding.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>

namespace tunelog {

namespace {

constexpr double kDefaultEmPixels = 12; // as the canvas takes height 0

struct HbFontCloser {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferCloser {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
struct FcPatternCloser {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

// Design-unit values of the face that the metrics are made from.
struct DesignMetrics {
    double Em = 2048;
    double Ascent = 0; // OS/2 usWinAscent
    double Descent = 0; // OS/2 usWinDescent
    double AveCharWidth = 0;
    double ExternalLeading = 0;
    double SubscriptSize = 0;
    double SuperscriptSize = 0;
    double SubscriptOffset = 0;
    double SuperscriptOffset = 0;
    double UnderscoreSize = 0;
    double UnderscorePosition = 0;
};

// Collects unscaled font units, preferring the sfnt tables and falling back to the values FreeType
// keeps in the face. The table pointers belong to the face, so the numbers are copied out here.
DesignMetrics readDesignMetrics(FT_Face face)
{
    DesignMetrics m;
    m.Em = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // FreeType marks an absent OS/2 table with version 0xFFFF. A table whose two Windows heights
    // are both zero is passed over as well; the average width and the sub- and superscript values
    // then stay 0.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        m.Ascent = os2->usWinAscent;
        m.Descent = os2->usWinDescent;
        m.AveCharWidth = os2->xAvgCharWidth;
        m.SubscriptSize = os2->ySubscriptYSize;
        m.SuperscriptSize = os2->ySuperscriptYSize;
        m.SubscriptOffset = os2->ySubscriptYOffset;
        m.SuperscriptOffset = os2->ySuperscriptYOffset;
    } else {
        m.Ascent = face->ascender;
        // FreeType gives the descender as negative below the baseline, while Descent is a positive
        // distance.
        m.Descent = -face->descender;
    }
    if (hhea) {
        const double hheaHeight = double(hhea->Ascender) - double(hhea->Descender);
        // Only the part of the line gap that the Windows heights have not already used up is left.
        // With an hhea height of 2288, a gap of 67 and ascent + descent of 2288 the result is 67;
        // with ascent + descent of 2500 it would be -145, so it becomes 0.
        m.ExternalLeading = std::max(0.0, double(hhea->Line_Gap) - ((m.Ascent + m.Descent) - hheaHeight));
    }
    if (post) {
        m.UnderscoreSize = post->underlineThickness;
        m.UnderscorePosition = post->underlinePosition;
    } else {
        m.UnderscoreSize = face->underline_thickness;
        m.UnderscorePosition = face->underline_position;
    }
    return m;
}

// False for the values that name no particular script; for these neither the glyph check nor an
// explicit HarfBuzz script applies.
bool isRealScript(UScriptCode script)
{
    return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN
        && script != USCRIPT_INVALID_CODE;
}

// Owns one FreeType face and, where HarfBuzz could open the file, one shaping font. Between calls
// the face has no transform set, which the glyph loads rely on for unscaled results.
class TFreeTypeGlyphSource final : public ILVGlyphSource {
public:
    TFreeTypeGlyphSource(std::shared_ptr<FT_LibraryRec_> library, const TFontFileMatch& match, qint32 height)
        : FLibrary(std::move(library))
    {
        const QByteArray file = match.FileName.toLocal8Bit();
        if (FT_New_Face(FLibrary.get(), file.constData(), match.FaceIndex, &FFace) != 0 || !FFace)
            throw EOSError(TextById("IDS_FontFileCannotOpen", "The font file \"%1\" cannot be opened.")
                .arg(match.FileName), 0);
        // The face is released by hand because a constructor that throws never runs the
        // destructor.
        if (!FT_IS_SCALABLE(FFace)) {
            FT_Done_Face(FFace);
            throw EOSError(TextById("IDS_FontFileNoOutline", "The font file \"%1\" holds no outline font.")
                .arg(match.FileName), 0);
        }
        // The design values must be read before EmPixels is called, since a positive height is
        // converted through ascent, descent and em.
        FDesign = readDesignMetrics(FFace);
        FEmPixels = EmPixels(height);
        // Sizes are in 1/64 pixel: 12 pixels become 768. At 72 dpi one point equals one pixel, so
        // no resolution factor enters. The lower limit of 1 keeps the size from rounding to zero.
        const FT_F26Dot6 size = std::max<FT_F26Dot6>(1, FT_F26Dot6(std::nearbyint(FEmPixels * 64)));
        FT_Set_Char_Size(FFace, 0, size, 72, 72);

        // A file HarfBuzz cannot open is no error here: FShaper stays empty and ShapeRun answers
        // false, while metrics and bitmaps still work.
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.constData());
        if (blob) {
            hb_face_t* hbFace = hb_face_create(blob, unsigned(match.FaceIndex));
            FShaper.reset(hb_font_create(hbFace));
            // The font holds its own reference to the face, and the face to the blob, so the local
            // references can be dropped at once.
            hb_face_destroy(hbFace);
            hb_blob_destroy(blob);
            // With the scale equal to the FreeType size, HarfBuzz positions come out in 1/64 pixel
            // too, which is why ShapeRun divides by 64.
            hb_font_set_scale(FShaper.get(), int(size), int(size));
        }
    }

    // The body runs before the members are destroyed, so the face is closed while FLibrary still
    // keeps the library alive.
    ~TFreeTypeGlyphSource() override { FT_Done_Face(FFace); }

    bool OutlineMetrics(qint32 height, TLVOutlineMetrics& m) override
    {
        // The factor comes from the height passed in, not from the size of the face, so any height
        // can be asked without touching FreeType.
        const double factor = EmPixels(height) / FDesign.Em;
        const auto px = [factor](double v) { return RoundHalfEven(v * factor); };
        m = TLVOutlineMetrics{};
        m.EMSquare = qint32(FDesign.Em);
        m.tmAscent = px(FDesign.Ascent);
        m.tmDescent = px(FDesign.Descent);
        // Summing the rounded parts keeps height equal to ascent + descent. For 10.5 and 2.5
        // half-even rounding gives 10 + 2 = 12, where rounding the sum would give 13.
        m.tmHeight = m.tmAscent + m.tmDescent;
        m.tmInternalLeading = m.tmHeight - px(FDesign.Em);
        m.tmExternalLeading = px(FDesign.ExternalLeading);
        m.tmAveCharWidth = px(FDesign.AveCharWidth);
        m.SubscriptSize = px(FDesign.SubscriptSize);
        m.SuperscriptSize = px(FDesign.SuperscriptSize);
        m.SubscriptOffset = px(FDesign.SubscriptOffset);
        m.SuperscriptOffset = px(FDesign.SuperscriptOffset);
        m.UnderscoreSize = px(FDesign.UnderscoreSize);
        m.UnderscorePosition = px(FDesign.UnderscorePosition);
        return true;
    }

    bool CharABCWidths(char16_t c, TLVABCWidths& abc) override
    {
        // A and B are the whole pixels of the black box as the gray renderer places it, so a
        // glyph bitmap put at the pen + A lands where the rasteriser meant it; the advance is
        // the design advance at the pixel size.
        FT_Set_Transform(FFace, nullptr, nullptr);
        // A code unit without a glyph yields index 0, the font's missing-glyph shape, and is
        // measured as that.
        const FT_UInt index = FT_Get_Char_Index(FFace, c);
        if (FT_Load_Glyph(FFace, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
            return false;
        const FT_GlyphSlot slot = FFace->glyph;
        // linearHoriAdvance is a 16.16 fixed-point number of pixels, unaffected by hinting.
        const float advance = float(double(slot->linearHoriAdvance) / 65536.0);
        abc = TLVABCWidths{0, 0, advance};
        // A glyph without an outline, such as a blank, has no black box, so its whole advance goes
        // into C.
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0)
            return true;
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The box is widened outwards to whole pixels. For xMin -20, xMax 500 and an advance of
        // 7.5, left is -1 and right 8, so A = -1, B = 9 and C = -0.5, which add up to 7.5 again.
        const double left = std::floor(double(box.xMin) / 64.0);
        const double right = std::ceil(double(box.xMax) / 64.0);
        abc.A = float(left);
        abc.B = float(right - left);
        abc.C = advance - abc.A - abc.B;
        return true;
    }

    bool GlyphBitmap(quint32 code, bool byIndex, TLVGlyphFormat format, float scaleX, float scaleY,
                     TLVGlyphMetrics& gm, std::vector<quint8>& data) override
    {
        data.clear();
        gm = TLVGlyphMetrics{};
        const FT_UInt index = byIndex ? FT_UInt(code) : FT_Get_Char_Index(FFace, FT_ULong(code));
        FT_Matrix matrix;
        // The matrix is 16.16 fixed point, so a scale of 1.5 is stored as 98304. FT_Load_Glyph
        // applies it after hinting, to the outline and the advance alike.
        matrix.xx = FT_Fixed(std::nearbyint(double(scaleX) * 65536.0));
        matrix.xy = 0;
        matrix.yx = 0;
        matrix.yy = FT_Fixed(std::nearbyint(double(scaleY) * 65536.0));
        FT_Set_Transform(FFace, &matrix, nullptr);
        const bool mono = format == TLVGlyphFormat::Bitmap;
        const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
        const bool rendered = FT_Load_Glyph(FFace, index, flags) == 0
            && FT_Render_Glyph(FFace->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
        // Reset before the failure return, so that a glyph that cannot be rendered does not leave
        // its scale on the face.
        FT_Set_Transform(FFace, nullptr, nullptr);
        if (!rendered)
            return false;

        const FT_GlyphSlot slot = FFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        gm.gmBlackBoxX = bitmap.width;
        gm.gmBlackBoxY = bitmap.rows;
        gm.gmptGlyphOriginX = slot->bitmap_left;
        gm.gmptGlyphOriginY = slot->bitmap_top;
        // The advance is in 1/64 pixel and already scaled; it is clamped because the metric field
        // has only 16 bits.
        gm.gmCellIncX = qint16(std::clamp<qint32>(RoundHalfEven(double(slot->advance.x) / 64.0), -32768, 32767));
        gm.gmCellIncY = qint16(std::clamp<qint32>(RoundHalfEven(double(slot->advance.y) / 64.0), -32768, 32767));
        if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer)
            return true;

        const size_t rowLen = size_t(GlyphRowLength(bitmap.width, format));
        data.assign(rowLen * bitmap.rows, 0);
        const int levels = GlyphFormatLevels(format);
        const int pitch = bitmap.pitch;
        const size_t stride = size_t(pitch < 0 ? -pitch : pitch);
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            // A negative pitch means the rows are stored bottom first. With three rows, output row
            // 0 then reads stored row 2, so the result always runs from top to bottom.
            const unsigned srcRow = pitch < 0 ? bitmap.rows - 1 - r : r;
            const unsigned char* src = bitmap.buffer + size_t(srcRow) * stride;
            quint8* dst = data.data() + size_t(r) * rowLen;
            if (mono) {
                const unsigned bytes = (bitmap.width + 7) / 8;
                std::copy(src, src + bytes, dst);
                // For a width of 10 the last of two bytes holds two pixels, and the mask 0xFF << 6
                // keeps just its top two bits.
                if (bitmap.width % 8) // no stray bits right of the black box
                    dst[bytes - 1] &= quint8(0xFF << (8 - bitmap.width % 8));
            } else {
                // Adding 127 rounds to the nearest level. With 4 levels, coverage 31 gives 251 /
                // 255 = 0, 32 gives 255 / 255 = 1, and 255 gives 1147 / 255 = 4.
                for (unsigned j = 0; j < bitmap.width; ++j)
                    dst[j] = quint8((unsigned(src[j]) * unsigned(levels) + 127) / 255);
            }
        }
        return true;
    }

    bool ShapeRun(const char16_t* text, int length, UScriptCode script, bool rightToLeft,
                  std::vector<TLVShapedGlyph>& glyphs) override
    {
        glyphs.clear();
        if (!FShaper)
            return false;
        // Without this check a run in a script the font does not cover would succeed as a row of
        // missing-glyph shapes.
        if (isRealScript(script) && LacksScript(text, length, script))
            return false;
        std::unique_ptr<hb_buffer_t, HbBufferCloser> buffer(hb_buffer_create());
        // Only the run itself is passed as context, so HarfBuzz does not see the characters on
        // either side of it.
        hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t*>(text), length, 0, length);
        hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (isRealScript(script))
            hb_buffer_set_script(buffer.get(), hb_script_from_string(uscript_getShortName(script), -1));
        // Fills in only what is still unset, such as the language, or the script of a run that has
        // no real one. It must follow the explicit settings and precede shaping.
        hb_buffer_guess_segment_properties(buffer.get());
        hb_shape(FShaper.get(), buffer.get(), nullptr, 0);
        if (!hb_buffer_allocation_successful(buffer.get()))
            return false;

        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
        // The two arrays belong to the buffer, so their values are copied before it is destroyed.
        // Each is rounded on its own: an advance of 500 / 64 = 7.81 becomes 8.
        glyphs.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            glyphs.push_back(TLVShapedGlyph{infos[i].codepoint, RoundHalfEven(positions[i].x_advance / 64.0),
                                            RoundHalfEven(positions[i].x_offset / 64.0),
                                            RoundHalfEven(positions[i].y_offset / 64.0)});
        return true;
    }

private:
    // The em height in pixels for any height. With em 2048, ascent 1854 and descent 434, height 20
    // gives 20 * 2048 / 2288 = 17.9, so 18, while height -20 gives 20. The negation happens in
    // double, so even the lowest qint32 does not overflow.
    double EmPixels(qint32 height) const
    {
        if (height < 0)
            return -double(height);
        if (height > 0) {
            // A whole number of pixels, as the canvas sizes a font of that cell height, so
            // both give the same metrics and glyphs.
            const double cell = FDesign.Ascent + FDesign.Descent;
            // If ascent and descent add up to nothing, the division is avoided and the height
            // itself serves as the em height.
            return cell > 0 ? std::max(1, RoundHalfEven(double(height) * FDesign.Em / cell)) : double(height);
        }
        return kDefaultEmPixels;
    }

    // Stops at the first character of the script that has a glyph. Characters of other scripts are
    // ignored, and a run with none of its own script does not count as lacking it.
    bool LacksScript(const char16_t* text, int length, UScriptCode script) const
    {
        bool ofScript = false;
        for (int i = 0; i < length;) {
            UChar32 c;
            U16_NEXT(text, i, length, c);
            UErrorCode error = U_ZERO_ERROR;
            if (uscript_getScript(c, &error) != script || U_FAILURE(error))
                continue;
            ofScript = true;
            hb_codepoint_t glyph = 0;
            if (hb_font_get_nominal_glyph(FShaper.get(), hb_codepoint_t(c), &glyph))
                return false;
        }
        return ofScript;
    }

    std::shared_ptr<FT_LibraryRec_> FLibrary;
    FT_Face FFace = nullptr;
    std::unique_ptr<hb_font_t, HbFontCloser> FShaper;
    DesignMetrics FDesign;
    double FEmPixels = kDefaultEmPixels;
};

} // namespace

TFreeTypeGlyphSourceFactory::TFreeTypeGlyphSourceFactory()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0 || !library)
        throw EOSError(QStringLiteral("The font library cannot be started."), 0);
    // The deleter shuts FreeType down only when the factory and every source sharing the pointer
    // are gone, so sources may outlive the factory.
    FLibrary.reset(library, FT_Done_FreeType);
}

TFreeTypeGlyphSourceFactory::~TFreeTypeGlyphSourceFactory() = default;

TFontFileMatch TFreeTypeGlyphSourceFactory::MatchFontFile(const QString& faceName, TLVFontStyles style)
{
    // The style number comes first, so bold italic Arial is "3:Arial" and a colon inside a name
    // cannot confuse the key.
    const QString key = QString::number(int(style.toInt())) + QLatin1Char(':') + faceName;
    if (const auto it = FMatches.constFind(key); it != FMatches.constEnd())
        return *it;

    std::unique_ptr<FcPattern, FcPatternCloser> pattern(FcPatternCreate());
    if (!faceName.isEmpty()) {
        const QByteArray family = faceName.toUtf8();
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                        style.testFlag(TLVFontStyle::Bold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT,
                        style.testFlag(TLVFontStyle::Italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been applied to the pattern: first the
    // configured rules, then the defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, FcPatternCloser> match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        throw EOSError(QStringLiteral("No font is installed for \"%1\".").arg(faceName), 0);

    TFontFileMatch found;
    // The string belongs to the matched pattern and is copied before that is destroyed.
    found.FileName = QString::fromUtf8(reinterpret_cast<const char*>(file));
    int index = 0;
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch)
        found.FaceIndex = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch && family)
        found.FamilyName = QString::fromUtf8(reinterpret_cast<const char*>(family));
    // Only successful matches are stored; after an exception the next call asks fontconfig again.
    FMatches.insert(key, found);
    return found;
}

std::unique_ptr<ILVGlyphSource> TFreeTypeGlyphSourceFactory::CreateGlyphSource(const QString& faceName, qint32 height,
                                                                               TLVFontStyles style)
{
    return std::make_unique<TFreeTypeGlyphSource>(FLibrary, MatchFontFile(faceName, style), height);
}

} // namespace tunelog
