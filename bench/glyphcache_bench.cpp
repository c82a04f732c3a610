// Drawing a 2,000-character paragraph (20 lines of 100 characters, 20-pixel Arial, 17 gray
// levels) into a 1920×1080 ARGB image:
// - Warm: the glyph cache holds every glyph already (what every draw after the first costs);
// - Shaped: the same through the shaped path (itemize, shape and place on every call);
// - Painter: QPainter::drawText of the same lines into the same image, the comparison;
// - Cold: the first draw of a font: a new cache and font source, the font file opened and
//   every glyph rendered;
// - FloorBlend: the floor, blending as many pixels as the paragraph has ink, without glyphs.
// Memory per layout is reported with Warm: the layout's own tables and bitmaps ("layout_KiB")
// and everything its creation and first draw allocated, FreeType face and shaper included
// ("heap_KiB").
#include "BenchApplication.h"
#include "textrender/FreeTypeGlyphSource.h"
#include "textrender/LVWinFonts.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace tunelog;

namespace {

const QStringList& paragraphLines()
{
    static const QStringList lines = [] {
        const QString words = QStringLiteral(
            "Amazing grace how sweet the sound that saved a wretch like me I once was lost but now am found "
            "was blind but now I see Gross ist der Herr und hoch zu loben in der Stadt unseres Gottes ");
        QString text;
        while (text.size() < 2000)
            text += words;
        text.truncate(2000);
        QStringList result;
        for (int i = 0; i < 2000; i += 100)
            result << text.mid(i, 100);
        return result;
    }();
    return lines;
}

constexpr int kLeft = 20;
constexpr int kTop = 20;
constexpr int kLineStep = 40;
const QString kFace = QStringLiteral("Arial");

QImage targetImage()
{
    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    return image;
}

void drawParagraph(TLVFontLayout& layout, QImage& image, bool shaped)
{
    int y = kTop;
    for (const QString& line : paragraphLines()) {
        if (shaped)
            layout.TextOutUniscribe(image, kLeft, y, line, 0xFF000000u);
        else
            layout.TextOut(image, kLeft, y, line, 0xFF000000u);
        y += kLineStep;
    }
}

std::shared_ptr<TLVFontLayout> warmLayout()
{
    auto layout = FontLayoutManager().GetFontLayout(kFace, -20, {}, 1, 1, TLVFontGlyphAntiAlias::Normal);
    QImage image = targetImage();
    drawParagraph(*layout, image, false);
    drawParagraph(*layout, image, true);
    return layout;
}

void BM_Warm(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("glyphcache_bench");
    const size_t heapBefore = mallinfo2().uordblks;
    TFreeTypeGlyphSourceFactory factory;
    TLVFontLayoutManager manager(std::shared_ptr<ILVGlyphSourceFactory>(&factory, [](auto*) {}));
    auto own = manager.GetFontLayout(kFace, -20, {}, 1, 1, TLVFontGlyphAntiAlias::Normal);
    QImage scratch = targetImage();
    drawParagraph(*own, scratch, false);
    const size_t heapAfter = mallinfo2().uordblks;
    state.counters["layout_KiB"] = double(own->MemoryUsage()) / 1024.0;
    state.counters["heap_KiB"] = double(heapAfter - heapBefore - size_t(scratch.sizeInBytes())) / 1024.0;

    auto layout = warmLayout();
    QImage image = targetImage();
    for (auto _ : state) {
        drawParagraph(*layout, image, false);
        benchmark::ClobberMemory();
    }
}

void BM_Shaped(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("glyphcache_bench");
    auto layout = warmLayout();
    QImage image = targetImage();
    for (auto _ : state) {
        drawParagraph(*layout, image, true);
        benchmark::ClobberMemory();
    }
}

void BM_Painter(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("glyphcache_bench");
    QImage image = targetImage();
    QFont font(kFace);
    font.setPixelSize(20);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = kTop;
        for (const QString& line : paragraphLines()) {
            painter.drawText(QPoint(kLeft, y + 19), line);
            y += kLineStep;
        }
        painter.end();
        benchmark::ClobberMemory();
    }
}

void BM_Cold(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("glyphcache_bench");
    QImage image = targetImage();
    for (auto _ : state) {
        TLVFontLayoutManager manager(std::make_shared<TFreeTypeGlyphSourceFactory>());
        auto layout = manager.GetFontLayout(kFace, -20, {}, 1, 1, TLVFontGlyphAntiAlias::Normal);
        drawParagraph(*layout, image, false);
        benchmark::ClobberMemory();
    }
}

void BM_FloorBlend(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("glyphcache_bench");
    auto layout = warmLayout();
    QImage ink(1920, 1080, QImage::Format_ARGB32);
    ink.fill(0);
    drawParagraph(*layout, ink, false);
    std::vector<quint32> colours;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            if (const quint32 p = reinterpret_cast<const quint32*>(ink.constScanLine(y))[x])
                colours.push_back(p);
    std::vector<quint32> target(colours.size(), 0xFFFFFFFFu);
    for (auto _ : state) {
        for (size_t i = 0; i < colours.size(); ++i)
            BlendPixel(colours[i], target[i]);
        benchmark::ClobberMemory();
    }
    state.counters["ink_pixels"] = double(colours.size());
}

} // namespace

BENCHMARK(BM_FloorBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shaped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Painter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cold)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
