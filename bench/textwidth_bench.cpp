// Measuring text through the renderers: 1,000 TextWidth calls, as laying out a long marked-up
// text does (every word is measured, and every measurement updates the font first). The
// GDI+-like renderer against the GDI renderer on a painter canvas in the same run (the
// floor); once with one font throughout and once with the font name changing between two
// families before every call (a text that switches fonts word by word).
#include "BenchApplication.h"
#include "platform/gui/Canvas.h"
#include "textrender/CanvasRender.h"
#include "textrender/CanvasRenders.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const QString families[] = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Serif")};

template<typename Render>
void measure1000(benchmark::State& state, Render& render, bool alternate)
{
    render.Font().SetName(families[0]);
    render.Font().SetHeight(-20);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < 1000; ++i) {
            if (alternate)
                render.Font().SetName(families[i % 2]);
            sum += render.TextWidth(QStringLiteral("Amazing grace"));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_TextWidth1000_GDIPlus(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("textwidth_bench");
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    tunelog::TCanvasRenderGDIPlus render(painter);
    measure1000(state, render, state.range(0) != 0);
}

// The floor: the GDI renderer on a painter canvas.
void BM_TextWidth1000_GDIFloor(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("textwidth_bench");
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    tunelog::TPainterCanvas canvas(painter);
    tunelog::TCanvasRenderGDI render(canvas);
    measure1000(state, render, state.range(0) != 0);
}

} // namespace

BENCHMARK(BM_TextWidth1000_GDIPlus)->ArgName("alternateFonts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextWidth1000_GDIFloor)->ArgName("alternateFonts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
