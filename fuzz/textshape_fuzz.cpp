// Text from outside through the glyph-cache layouts: random UTF-16 (lone surrogates, marks,
// mixed directions) shaped, measured and drawn on a small image. The first byte picks the
// paragraph direction, outline depth, anti-alias level and font.
#include "textrender/LVShaping.h"
#include "textrender/LVWinFonts.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

// Loading fontconfig's configuration leaks a few bytes inside the library (once per process);
// that is not ours to find.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    QString text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text += QChar(char16_t(data[i] | (data[i + 1] << 8)));

    static const QString faces[] = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    const auto antiAlias = TLVFontGlyphAntiAlias((flags >> 4) % 5);
    auto layout = FontLayoutManager().GetFontLayout(faces[(flags >> 7) & 1], (flags & 0x8) ? 13 : -16, {},
                                                    1.0f, 1.0f, antiAlias);
    layout->SetTextAlign((flags & 1) ? TA_RTLREADING | TA_BASELINE : TA_TOP);
    layout->SetOutlineDepth((flags >> 1) & 0x3);

    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(0);
    layout->TextOut(image, -3, 20, text, 0xC0123456u);
    layout->TextOutUniscribe(image, 2, 20, text, 0xFF000000u);
    (void)layout->TextWidth(text);
    (void)layout->TextWidthUniscribe(text);
    qint32 fit = 0;
    TLVFontCharWidths dx;
    QSize extent;
    layout->GetTextExtentExPoint(text, 40, &fit, &dx, extent);
    if (fit < 0 || fit > text.size() || dx.size() != text.size())
        __builtin_trap();
    layout->GetTextExtentExPointUniscribe(text, 40, &fit, &dx, extent);
    if (fit < 0 || fit > text.size() || dx.size() != text.size())
        __builtin_trap();
    return 0;
}
