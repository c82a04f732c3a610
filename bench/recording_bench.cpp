// A marked-up song text (20 lines, bold and outlined words) shown at 1920×1080:
// - PlayRecording: recorded once (at 960×540), each iteration plays the recording scaled
//   by 2 onto a painter canvas over the image — what a repeated show costs;
// - DrawDirect: each iteration parses, lays out and draws the same text with the markup
//   engine straight onto the image;
// - Record: recording it once (the cost paid before the plays).
#include "BenchApplication.h"
#include "platform/gui/Canvas.h"
#include "textrender/CanvasHelper.h"
#include "textrender/CanvasRenders.h"
#include "textrender/ScalableCanvas.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tunelog;

namespace {

QString songText(int height)
{
    QString text = QStringLiteral("<font Arial><h %1>").arg(height);
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("<b>Amazing</b> grace how sweet the <outline 1>sound</outline> that saved a wretch\n");
    return text;
}

std::unique_ptr<TLVRecordingCanvas> record()
{
    auto canvas = std::make_unique<TLVRecordingCanvas>(960, 540);
    ICanvasHelperPtr helper = CreateCanvasHelperRecording(*canvas);
    helper->SetBounds(0, 0, 960, 540);
    helper->Cmd(songText(-22));
    helper->Draw();
    return canvas;
}

void BM_Record(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("recording_bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(record());
}

void BM_PlayRecording(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("recording_bench");
    const auto recording = record();
    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    for (auto _ : state) {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        recording->PlayScaled(canvas, 0, 0, 2, 2);
    }
    state.counters["items"] = double(recording->Items().size());
}

void BM_DrawDirect(benchmark::State& state)
{
    tunelog::bench::ensureGuiApplication("recording_bench");
    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    for (auto _ : state) {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
        helper->SetBounds(0, 0, 1920, 1080);
        helper->Cmd(songText(-44));
        helper->Draw();
    }
}

} // namespace

BENCHMARK(BM_Record)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayRecording)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawDirect)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
