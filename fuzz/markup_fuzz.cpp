// Marked-up text: parsing into paragraphs, measuring and drawing on an image with real
// fonts, with the shadow and white passes over the same model as callers use them.
#include "platform/gui/Canvas.h"
#include "textrender/CanvasHelper.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Qt keeps its font engines and fontconfig's pattern caches for the life of the process;
// they are not leaks of the code under test.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    TPainterCanvas canvas(painter);
    canvas.Brush().SetStyle(TBrushStyle::Clear);
    {
        TCanvasHelper helper(canvas);
        helper.SetBounds(10, 10, 180, 100);
        helper.Cmd(text);
        helper.DrawSize();
        helper.DrawShadow(clGray);
        helper.DrawAllWhite();
        helper.Draw();
        helper.Cmd(text); // drawn again when released
    }
    return 0;
}
