// Schedule list speed, offscreen, a list 300 x 600 pixels (25 buttons of 24
// pixels): Painting goes into an image of the client area's size (what the
// window's paint event does).
// - ScrollPage: one page down (back to the top at the end) and the repaint it
// causes, for
//   schedules of 100, 1,000 and 10,000 items: the time per repaint stays flat
//   because only the visible buttons are painted;
// - Floor: 25 filled, framed rectangles with a bold caption each painted into
// the same image,
//   the least any list of 25 buttons must do per page;
// - OpenAndPaint: from creating the list to its first painted page, the
// schedule file of
//   1,000 or 10,000 items read from disk (what a user waits for when a schedule
//   opens).
#include "songs/gui/AblaufPlanControl.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using tunelog::TAblaufPlanControl;

void ensureApplication()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "schedule_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

void fill(TAblaufPlanControl& list, int count)
{
    list.Items().BeginUpdate();
    for (int i = 0; i < count; ++i) {
        tunelog::TAblaufPlanItem* item = list.Items().Add();
        item->SetCaption(QStringLiteral("Song number %1 with a longer title").arg(i));
        item->SetFileName(QStringLiteral("/songs/folder %1/song %2.sng").arg(i % 50).arg(i));
        if (i % 7 == 0)
            item->SetProps(tunelog::kLoopBegin);
        if (i % 7 == 3)
            item->SetProps(tunelog::kLoopEnd);
    }
    list.Items().EndUpdate();
}

void BM_ScrollPage(benchmark::State& state)
{
    ensureApplication();
    TAblaufPlanControl list;
    list.SetBorderStyle(TAblaufPlanControl::bsNone);
    list.resize(300, 600);
    fill(list, int(state.range(0)));
    list.show();
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (list.FirstVisible() >= list.ScrollBarMax())
            list.Scroll(TAblaufPlanControl::scTop);
        else
            list.Scroll(TAblaufPlanControl::scPageDown);
        QPainter painter(&image);
        list.Paint(painter);
    }
    state.counters["buttons"] = list.ButtonsPerView();
}

void paintFloor(QImage& image, int first)
{
    QPainter p(&image);
    QFont bold = QApplication::font();
    bold.setBold(true);
    p.setFont(bold);
    for (int i = 0; i < 25; ++i) {
        const QRect r(0, i * 24, image.width(), 24);
        p.fillRect(r, QColor(0xF0, 0xF0, 0xF0));
        p.setPen(QColor(0xA0, 0xA0, 0xA0));
        p.drawRect(r.adjusted(2, 1, -3, -2));
        p.setPen(Qt::black);
        p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                   QStringLiteral("Song number %1 with a longer title").arg(first + i));
    }
}

void BM_Floor(benchmark::State& state)
{
    ensureApplication();
    QImage image(300, 600, QImage::Format_ARGB32_Premultiplied);
    int first = 0;
    for (auto _ : state) {
        first += 25;
        paintFloor(image, first);
    }
}

void BM_OpenAndPaint(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Autosave.col"));
    {
        TAblaufPlanControl list;
        fill(list, int(state.range(0)));
        list.SaveToFile(path);
    }
    for (auto _ : state) {
        TAblaufPlanControl list;
        list.SetBorderStyle(TAblaufPlanControl::bsNone);
        list.resize(300, 600);
        list.LoadFromFile(path);
        list.show();
        QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        list.Paint(painter);
        benchmark::DoNotOptimize(list.Items().Count());
    }
}

} // namespace

BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPage)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
