// Drawing a marked-up song text: parse + measure + draw of N lines into a 1920 × 1080
// image, as a presentation frame is drawn, with and without chords. The floor is the same
// text drawn line by line with a plain QPainter and font in the same run (the glyph work
// without markup and layout). Run with 100 and 200 lines: the time per frame should grow
// linearly (the complexity fit reports it). The first frame of a fresh process (fonts not
// yet loaded, what a dialog's first paint waits for) is measured by starting this program
// again with --first-frame (markup) or --first-frame-floor (plain painter).
#include "BenchApplication.h"
#include "platform/gui/Canvas.h"
#include "textrender/CanvasHelper.h"

#include <QCoreApplication>
#include <QProcess>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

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

void drawMarkupFrame(QImage& image, const QString& text)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    tunelog::TPainterCanvas canvas(painter);
    canvas.Brush().SetStyle(tunelog::TBrushStyle::Clear);
    tunelog::TCanvasHelper helper(canvas);
    helper.SetBounds(40, 40, 1840, 1000);
    helper.Cmd(text);
    helper.Draw();
}

void drawPlainFrame(QImage& image, const QStringList& lines, const QFont& font)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    const int n = int(lines.size());
    for (int l = 0; l < n; ++l)
        painter.drawText(QPointF(40, 540 - 33 * n / 2 + 33 * l), lines[l]);
}

QStringList plainText(int lines)
{
    QStringList text;
    for (int l = 0; l < lines; ++l)
        text << plainLine(l);
    return text;
}

QFont plainFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    return font;
}

void drawSong(benchmark::State& state, bool withChords)
{
    tunelog::bench::ensureGuiApplication("textrender_bench");
    const int lines = int(state.range(0));
    const QString text = songText(lines, withChords);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        drawMarkupFrame(image, text);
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
    tunelog::bench::ensureGuiApplication("textrender_bench");
    const int lines = int(state.range(0));
    const QStringList text = plainText(lines);
    const QFont font = plainFont();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        drawPlainFrame(image, text, font);
    state.SetComplexityN(lines);
    state.counters["lines"] = lines;
}

QString selfPath;

// A fresh process that starts the GUI application, draws one 200-line frame and exits.
void freshProcess(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        const int rc = QProcess::execute(selfPath, {QString::fromLatin1(mode)});
        if (rc != 0)
            state.SkipWithError("the child process failed");
    }
}

void BM_FirstFrame_FreshProcess_Markup(benchmark::State& state)
{
    freshProcess(state, "--first-frame");
}

void BM_FirstFrame_FreshProcess_PlainPainterFloor(benchmark::State& state)
{
    freshProcess(state, "--first-frame-floor");
}

} // namespace

BENCHMARK(BM_DrawSong_Markup)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSong_MarkupWithChords)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSong_PlainPainterFloor)->Arg(100)->Arg(200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstFrame_FreshProcess_Markup)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_FreshProcess_PlainPainterFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 2 && (qstrcmp(argv[1], "--first-frame") == 0 || qstrcmp(argv[1], "--first-frame-floor") == 0)) {
        tunelog::bench::ensureGuiApplication("textrender_bench");
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        if (qstrcmp(argv[1], "--first-frame") == 0)
            drawMarkupFrame(image, songText(200, false));
        else
            drawPlainFrame(image, plainText(200), plainFont());
        return 0;
    }
    selfPath = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
