// Drawing a marked-up song text: parse + measure + draw of N lines into a 1920 × 1080
// image, as a presentation frame is drawn, with and without chords. The floor is the same
// text drawn line by line with a plain QPainter and font in the same run (the glyph work
// without markup and layout). Run with 100 and 200 lines: the time per frame should grow
// linearly (the complexity fit reports it).
#include "platform/gui/Canvas.h"
#include "textrender/CanvasHelper.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void ensureApp()
{
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "textrender_bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

const char* const words[] = {"Amazing", "grace", "how", "sweet", "the", "sound", "that", "saved", "a", "wretch", "like", "me"};
const char* const chords[] = {"C", "Am7", "F", "G7", "Dm", "Esus4", "B<", "C/G"};

// One marked-up line per song line; with chords, a chord over every third word.
QString songText(int lines, bool withChords)
{
    QString text = QStringLiteral("<font:DejaVu Sans><h:-28><valign:m><wordwrap><shadow:clGray>");
    for (int l = 0; l < lines; ++l) {
        text += l % 4 == 0 ? QStringLiteral("<align:c>") : QString();
        for (int w = 0; w < 8; ++w) {
            if (withChords && w % 3 == 0)
                text += QStringLiteral("<chord:%1>").arg(QLatin1String(chords[(l + w) % 8]));
            const QString word = QLatin1String(words[(l * 3 + w) % 12]);
            text += w == 2 ? QStringLiteral("<b>") + word + QStringLiteral("</b>") : word;
            text += QLatin1Char(' ');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString plainLine(int l)
{
    QString line;
    for (int w = 0; w < 8; ++w)
        line += QLatin1String(words[(l * 3 + w) % 12]) + QLatin1Char(' ');
    return line;
}

void drawSong(benchmark::State& state, bool withChords)
{
    ensureApp();
    const int lines = int(state.range(0));
    const QString text = songText(lines, withChords);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        tunelog::TPainterCanvas canvas(painter);
        canvas.Brush().SetStyle(tunelog::TBrushStyle::Clear);
        tunelog::TCanvasHelper helper(canvas);
        helper.SetBounds(40, 40, 1840, 1000);
        helper.Cmd(text);
        helper.Draw();
    }
    state.SetComplexityN(lines);
    state.counters["lines"] = lines;
}

void BM_DrawSong_Markup(benchmark::State& state)
{
    drawSong(state, false);
}

void BM_DrawSong_MarkupWithChords(benchmark::State& state)
{
    drawSong(state, true);
}

// The floor: the same words with one QPainter::drawText per line.
void BM_DrawSong_PlainPainterFloor(benchmark::State& state)
{
    ensureApp();
    const int lines = int(state.range(0));
    QStringList text;
    for (int l = 0; l < lines; ++l)
        text << plainLine(l);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        for (int l = 0; l < lines; ++l)
            painter.drawText(QPointF(40, 540 - 33 * lines / 2 + 33 * l), text[l]);
    }
    state.SetComplexityN(lines);
    state.counters["lines"] = lines;
}

} // namespace

BENCHMARK(BM_DrawSong_Markup)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSong_MarkupWithChords)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSong_PlainPainterFloor)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
