/*
 * Checks a canvas that records drawing calls as items and plays them back onto another canvas.
 * Each test builds a recording, then either inspects its item list through countOf or plays it
 * onto a target and compares what arrived there. Targets are a fake that keeps calls with their
 * arguments, a scalable canvas that logs strings, and a painter over a real image. Tool changes
 * stay pending until a drawing call needs them, so the order of setters and drawing calls decides
 * the expected counts. Playback adds the offset before it multiplies by the scale.
 */
#include "textrender/ScalableCanvas.h"

#include "foundation/Exceptions.h"

#include "support/FakeCanvas.h"

#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// A scalable target that logs what it is told.
class LoggingScalableCanvas : public TScalableCanvas {
public:
    // Holds the logged calls in playing order. Tests compare the whole list, so logging another
    // method here changes what they must expect.
    QStringList Log;

    void SetScale(float AScaleX, float AScaleY) override
    {
        // The base version still runs, so the override adds a log entry without replacing the
        // inherited behaviour. A whole-number scale prints without decimals: 2.0 gives "SetScale
        // 2,2".
        TScalableCanvas::SetScale(AScaleX, AScaleY);
        Log << QStringLiteral("SetScale %1,%2").arg(AScaleX).arg(AScaleY);
    }
    // Overrides with an empty body or a fixed result leave no trace in Log, so a test using this
    // target cannot tell whether they were called.
    void GetLVTextMetrics(TLVFontTextMetric&) override {}
    qint32 GetTextMaxFittingChars(const QString&, qint32) override { return 0; }
    void SetTextAlign(quint32 Flags) override { Log << QStringLiteral("SetTextAlign %1").arg(Flags); }
    void SetOutlineDepth(qint32 AValue) override { Log << QStringLiteral("SetOutlineDepth %1").arg(AValue); }
    void SetOutlineColor(quint32 AColor) override { Log << QStringLiteral("SetOutlineColor %1").arg(AColor); }
    void TextOutUniscribe(qint32 X, qint32 Y, const QString& Text) override
    {
        Log << QStringLiteral("TextOutUniscribe %1,%2:%3").arg(X).arg(Y).arg(Text);
    }
    void TextOut(qint32 X, qint32 Y, const QString& Text) override
    {
        // Reads the font height at the moment of the call, so the entry shows the font in force
        // for this text and not a later one.
        Log << QStringLiteral("TextOut %1,%2:%3 h%4").arg(X).arg(Y).arg(Text).arg(Font().Height());
    }
    QSize TextExtent(const QString&) override { return {}; }
    qint32 TextMaxFittingChars(const QString&, qint32) override { return 0; }
    bool OutlineTextMetrics(TOutlineTextMetric&) override { return false; }
    void LineTo(qint32 X, qint32 Y) override { Log << QStringLiteral("LineTo %1,%2").arg(X).arg(Y); }
    void Polyline(const QList<QPoint>&) override {}
    void Rectangle(qint32, qint32, qint32, qint32) override {}
    void FillRect(const TRect&) override {}
    void FrameRect(const TRect&) override {}
    void Draw(qint32, qint32, const QImage&) override {}
    void StretchDraw(const TRect&, const QImage&) override {}
    void BeginPath() override {}
    void EndPath() override {}
    void StrokeAndFillPath() override {}
};

// Counts the recorded items that are a T. The cast also accepts classes derived from T, and a
// failed cast gives null, which adds 0.
template<typename T>
int countOf(const TLVRecordingCanvas& canvas)
{
    int n = 0;
    for (const auto& item : canvas.Items())
        n += dynamic_cast<const T*>(item.get()) != nullptr;
    return n;
}

} // namespace

TEST(RecordingCanvas, ToolsAreRecordedOnceWhenACallNeedsThem)
{
    TLVRecordingCanvas canvas(100, 50);
    canvas.Brush().SetColor(0x0000FF);
    canvas.Brush().SetColor(0x00FF00);
    canvas.FillRect(TRect{0, 0, 10, 10});
    canvas.FillRect(TRect{5, 5, 20, 20});
    // One brush and two fills. The first colour was overwritten before any call needed it, so it
    // left no item, and the second fill found the brush already recorded. The brush comes first
    // because playback must set it before the fill that uses it.
    ASSERT_EQ(canvas.Items().size(), 3u);
    const auto* brush = dynamic_cast<const TRCItemBrush*>(canvas.Items()[0].get());
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Color, 0x00FF00u);
    EXPECT_EQ(countOf<TRCItemFillRect>(canvas), 2);

    // FrameRect needs the pen, not the brush: a brush change records nothing for it.
    canvas.Brush().SetColor(0xFF0000);
    // The pen is needed here for the first time and is recorded, while the new brush colour stays
    // pending.
    canvas.FrameRect(TRect{0, 0, 5, 5});
    EXPECT_EQ(countOf<TRCItemBrush>(canvas), 1);
    EXPECT_EQ(countOf<TRCItemPen>(canvas), 1);
    // Setters record every call; Refresh records the tools afresh.
    canvas.SetTextAlign(TA_BASELINE);
    canvas.SetTextAlign(TA_BASELINE);
    EXPECT_EQ(countOf<TRCItemTextAlign>(canvas), 2);
    canvas.Refresh();
    // Rectangle needs both tools. The pen has not changed since FrameRect, so its second item is
    // due to Refresh alone; the brush had a pending colour change as well, yet gains only one
    // item.
    canvas.Rectangle(0, 0, 4, 4);
    EXPECT_EQ(countOf<TRCItemPen>(canvas), 2);
    EXPECT_EQ(countOf<TRCItemBrush>(canvas), 2);
}

TEST(RecordingCanvas, PlayOnAPlainCanvasTransformsEveryPoint)
{
    TLVRecordingCanvas canvas(100, 50);
    canvas.Font().SetHeight(-13);
    canvas.TextOut(1, 2, QStringLiteral("abc"));
    canvas.LineTo(100, 50);
    canvas.Polyline({QPoint(0, 0), QPoint(10, 0), QPoint(10, 5)});
    canvas.SetOutlineDepth(2);
    canvas.SetOutlineColor(0xFF);
    canvas.TextOutUniscribe(3, 4, QStringLiteral("x"));
    // Three points make one item, so the line is replayed as a single call and not as separate
    // segments.
    EXPECT_EQ(countOf<TRCItemPolyLine>(canvas), 1);

    TFakeCanvas target;
    canvas.PlayScaled(target, 10, 20, 2, 2);
    const auto lines = target.CallsOf(QStringLiteral("LineTo"));
    ASSERT_EQ(lines.size(), 1);
    // (100 + 10) × 2 = 220 and (50 + 20) × 2 = 140. Scaling before moving would give 210 and 120
    // instead.
    EXPECT_EQ(QPoint(lines[0].X, lines[0].Y), QPoint(220, 140));
    const auto polylines = target.CallsOf(QStringLiteral("Polyline"));
    ASSERT_EQ(polylines.size(), 1);
    EXPECT_EQ(polylines[0].Points, (QList<QPoint>{QPoint(20, 40), QPoint(40, 40), QPoint(40, 50)}));
    // Text keeps the recorded height; the shaped item plays as plain text; outline items
    // are ignored by a plain canvas.
    EXPECT_EQ(target.TextOuts(), (QStringList{QStringLiteral("22,44:abc"), QStringLiteral("26,48:x")}));
    EXPECT_EQ(target.CallsOf(QStringLiteral("TextOut"))[0].FontHeight, -13);
}

TEST(RecordingCanvas, PlayOnAScalableCanvasLeavesTheScalingToIt)
{
    TLVRecordingCanvas canvas(100, 50);
    canvas.LineTo(100, 50);
    canvas.SetOutlineDepth(3);
    canvas.TextOutUniscribe(1, 1, QStringLiteral("x"));
    LoggingScalableCanvas target;
    // The recording is 100 × 50 and is played to 200 × 100, so the scale is 2 in both directions.
    // The target receives that scale first and then coordinates that are only moved: 100 + 10 =
    // 110 and 50 + 20 = 70.
    canvas.Play(target, 10, 20, 200, 100);
    EXPECT_EQ(target.Log, (QStringList{QStringLiteral("SetScale 2,2"), QStringLiteral("LineTo 110,70"),
                                       QStringLiteral("SetOutlineDepth 3"), QStringLiteral("TextOutUniscribe 11,21:x")}));
}

// Play scales to a size and so needs the recording's own; PlayScaled is given the scale and
// plays a recording of any size.
TEST(RecordingCanvas, ARecordingOfSizeZeroPlaysScaledButNotToASize)
{
    // One zero side is enough to make playing to a size impossible, so each side is tried alone
    // and then both together.
    for (const QSize size : {QSize(0, 50), QSize(100, 0), QSize(0, 0)}) {
        TLVRecordingCanvas canvas(size.width(), size.height());
        canvas.LineTo(30, 40);
        LoggingScalableCanvas scalable;
        // The same target is used again below, where its log holds only the PlayScaled calls. That
        // also proves the failed Play sent it nothing that it logs.
        EXPECT_THROW(canvas.Play(scalable, 0, 0, 10, 10), std::invalid_argument) << size.width() << "x" << size.height();
        TFakeCanvas plain;
        EXPECT_NO_THROW(canvas.PlayScaled(plain, 5, 6, 2, 2)) << size.width() << "x" << size.height();
        const auto lines = plain.CallsOf(QStringLiteral("LineTo"));
        ASSERT_EQ(lines.size(), 1);
        // (30 + 5) × 2 = 70 and (40 + 6) × 2 = 92.
        EXPECT_EQ(QPoint(lines[0].X, lines[0].Y), QPoint(70, 92));
        canvas.PlayScaled(scalable, 5, 6, 3, 3);
        EXPECT_EQ(scalable.Log, (QStringList{QStringLiteral("SetScale 3,3"), QStringLiteral("LineTo 35,46")}));
    }
}

TEST(RecordingCanvas, MeasuresWithTheGlyphCacheLayout)
{
    TLVRecordingCanvas canvas(100, 50);
    // A new canvas measures with 12-pixel Arial until a text operation requires its font.
    const auto arial = FontLayoutManager().GetFontLayout(QStringLiteral("Arial"), 12, {}, 1, 1,
                                                         TLVFontGlyphAntiAlias::Default);
    TLVFontTextMetric tm;
    // Measuring with the initial font records no font item; the count of one further down depends
    // on this.
    canvas.GetLVTextMetrics(tm);
    EXPECT_EQ(tm, arial->TextMetric());
    EXPECT_EQ(canvas.FontLayout().FaceName(), QStringLiteral("Arial"));

    canvas.Font().SetName(QStringLiteral("DejaVu Sans"));
    canvas.Font().SetHeight(-20);
    // No character fits into width 0, but the call still requires the font, so it switches the
    // layout and records the font item.
    EXPECT_EQ(canvas.GetTextMaxFittingChars(QStringLiteral("abc"), 0), 0);
    EXPECT_EQ(canvas.FontLayout().FaceName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(countOf<TRCItemFont>(canvas), 1);
    const QSize extent = canvas.TextExtent(QStringLiteral("abc"));
    const auto dejaVu = FontLayoutManager().GetFontLayout(QStringLiteral("DejaVu Sans"), -20, {}, 1, 1,
                                                          TLVFontGlyphAntiAlias::Default);
    QSize running;
    // With no width limit to apply and null for the optional results, only the total extent is
    // asked for.
    dejaVu->GetTextExtentExPoint(QStringLiteral("abc"), 0, nullptr, nullptr, running);
    EXPECT_EQ(extent, QSize(running.width(), dejaVu->TextHeight())); // the advances' sum, rounded once
    EXPECT_EQ(countOf<TRCItemFont>(canvas), 1); // unchanged font: recorded once
    // The width is exactly that of "abc", so a text that fills the limit completely still counts
    // as fitting.
    const qint32 fit = canvas.GetTextMaxFittingChars(QStringLiteral("abcdef"), extent.width());
    EXPECT_EQ(fit, 3);
    canvas.SetAlwaysUseUniscribe(true);
    // With the switch on, a plain TextOut is recorded as the shaped item and not additionally as a
    // plain one.
    canvas.TextOut(0, 0, QStringLiteral("abc"));
    EXPECT_EQ(countOf<TRCItemTextOutUniscribe>(canvas), 1);
    EXPECT_EQ(countOf<TRCItemTextOut>(canvas), 0);
}

TEST(RecordingCanvas, PicturesAreCopiedAndPlayedStretched)
{
    TLVRecordingCanvas canvas(100, 50);
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    canvas.Draw(5, 6, picture);
    // Repainting the source after Draw but before playback shows that the recording keeps its own
    // pixels: the item must still be red at the end.
    picture.fill(Qt::blue);
    TFakeCanvas target;
    canvas.PlayScaled(target, 0, 0, 2, 2);
    const auto draws = target.CallsOf(QStringLiteral("StretchDraw"));
    ASSERT_EQ(draws.size(), 1);
    // The 4 × 3 picture at (5, 6) covers (5, 6)–(9, 9), and doubling both corners gives (10,
    // 12)–(18, 18).
    EXPECT_EQ(draws[0].Rect, (TRect{10, 12, 18, 18}));
    const auto* item = dynamic_cast<const TRCItemDraw*>(canvas.Items()[0].get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Graphic().pixelColor(0, 0), QColor(Qt::red));
}

// A recording played onto a real plain canvas (a painter over an image): the tools and the
// text alignment reach the target, rectangles and pictures land transformed, pen widths and
// font heights stay as recorded.
TEST(RecordingCanvas, PlaysToolsRectanglesTextAndPicturesOntoAPainterCanvas)
{
    TLVRecordingCanvas recording(100, 60);
    recording.Pen().SetColor(0x0000FF); // red
    recording.Pen().SetWidth(3);
    recording.Brush().SetColor(0xFF0000); // blue
    recording.Rectangle(10, 10, 50, 40);
    QImage green(4, 3, QImage::Format_ARGB32);
    green.fill(Qt::green);
    recording.StretchDraw(TRect{60, 5, 70, 10}, green);
    recording.Brush().SetStyle(TBrushStyle::Clear);
    recording.Rectangle(10, 45, 50, 58); // an outline only
    recording.Font().SetName(QStringLiteral("DejaVu Sans"));
    recording.Font().SetHeight(-20);
    recording.Font().SetColor(0x000000);
    recording.SetTextAlign(TA_BASELINE);
    recording.TextOut(60, 50, QStringLiteral("H"));
    EXPECT_EQ(countOf<TRCItemPen>(recording), 1);
    // The switch to the clear style adds a second brush item before the second rectangle, while
    // the unchanged pen serves both rectangles with one item.
    EXPECT_EQ(countOf<TRCItemBrush>(recording), 2);
    EXPECT_EQ(countOf<TRCItemRectangle>(recording), 2);
    EXPECT_EQ(countOf<TRCItemStretchDraw>(recording), 1);
    EXPECT_EQ(countOf<TRCItemTextAlign>(recording), 1);

    QImage image(240, 150, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Declared outside the block because the target canvas is gone when the value is checked.
    quint32 playedAlign = 0;
    {
        // The block ends the painter before the pixels are read, so all painting on the image is
        // finished by then.
        QPainter painter(&image);
        TPainterCanvas target(painter);
        recording.PlayScaled(target, 5, 5, 2, 2);
        playedAlign = target.TextAlign();
        EXPECT_EQ(target.Pen().Width(), 3);
        EXPECT_EQ(target.Pen().Color(), 0x0000FFu);
        EXPECT_EQ(target.Brush().Style(), TBrushStyle::Clear);
        EXPECT_EQ(target.Font().Height(), -20);
    }
    EXPECT_EQ(playedAlign, quint32(TA_BASELINE));

    const auto at = [&image](int x, int y) { return image.pixelColor(x, y); };
    // The rectangle (10, 10)–(50, 40) moved by (5, 5) and doubled: (30, 30)–(110, 90), its
    // outline 3 pixels wide inside it, the inside blue.
    EXPECT_EQ(at(29, 60), QColor(Qt::white));
    // Right and bottom edges are exclusive. The left outline covers x 30 to 32 and the right one
    // 107 to 109; the bottom one covers y 87 to 89, so 86 is already blue.
    EXPECT_EQ(at(30, 60), QColor(Qt::red));
    EXPECT_EQ(at(32, 60), QColor(Qt::red));
    EXPECT_EQ(at(33, 60), QColor(Qt::blue));
    EXPECT_EQ(at(70, 30), QColor(Qt::red));
    EXPECT_EQ(at(70, 87), QColor(Qt::red));
    EXPECT_EQ(at(70, 86), QColor(Qt::blue));
    EXPECT_EQ(at(109, 60), QColor(Qt::red));
    EXPECT_EQ(at(110, 60), QColor(Qt::white));
    // The picture stretched into (130, 20)–(150, 30).
    EXPECT_EQ(at(130, 20), QColor(Qt::green));
    EXPECT_EQ(at(149, 29), QColor(Qt::green));
    EXPECT_EQ(at(150, 25), QColor(Qt::white));
    EXPECT_EQ(at(129, 25), QColor(Qt::white));
    // The second rectangle with the clear brush: (30, 100)–(110, 126), only its outline.
    EXPECT_EQ(at(31, 113), QColor(Qt::red));
    // White is the image's own background showing through, since the clear brush fills nothing.
    EXPECT_EQ(at(70, 113), QColor(Qt::white));
    EXPECT_EQ(at(70, 124), QColor(Qt::red));
    // "H" at (130, 110) standing on that baseline (the played alignment), 20 pixels high font.
    QRect ink;
    // The scan starts right of both rectangles, which end at x = 110, and below the picture. The
    // red outline has a gray value of about 87 and would otherwise count as ink. The threshold
    // skips faint smoothed edges.
    for (int y = 95; y < image.height(); ++y)
        for (int x = 120; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The baseline is (50 + 5) × 2 = 110 and QRect::bottom() is inclusive, so the last ink row is
    // 109.
    EXPECT_EQ(ink.bottom(), 109);
    EXPECT_GE(ink.left(), 130);
    EXPECT_LE(ink.left(), 133);
    // A capital is lower than the 20-pixel font height. Had playback doubled the font, the letter
    // would be about twice as tall and break the upper limit.
    EXPECT_GE(ink.height(), 13);
    EXPECT_LE(ink.height(), 16);
}

// Rectangles as wide or as high as the whole 32-bit range play as any other: their corners are
// transformed one by one, and only a corner that lands outside the range raises.
TEST(RecordingCanvas, RectanglesWiderThanTheIntegerRangePlayCornerByCorner)
{
    // From -far to far is 4,000,000,000, more than a qint32 holds, so playback must not compute
    // such a width in 32 bits.
    constexpr qint32 far = 2000000000;
    TLVRecordingCanvas canvas(100, 50);
    canvas.FillRect(TRect{-far, -far, far, far});
    canvas.FrameRect(TRect{-far, 0, far, 10});
    canvas.Rectangle(0, -far, 10, far);
    canvas.StretchDraw(TRect{-far, -far, far, far}, QImage(2, 2, QImage::Format_ARGB32));
    canvas.Draw(far - 1, 0, QImage(4, 2, QImage::Format_ARGB32)); // its right edge passes 2^31 − 1

    // Halving shows the rounding of single corners: for Draw, (far - 1) / 2 = 999,999,999.5
    // becomes far / 2, and (far + 3) / 2 = 1,000,000,001.5 becomes far / 2 + 2.
    const struct {
        const char* what;
        double x, y, scale;
        QList<TRect> rects; // FillRect, FrameRect, Rectangle, StretchDraw, Draw (as StretchDraw)
    } cases[] = {
        {"identity", 0, 0, 1,
         {{-far, -far, far, far}, {-far, 0, far, 10}, {0, -far, 10, far}, {-far, -far, far, far},
          {far - 1, 0, far + 3, 2}}},
        {"halved", 0, 0, 0.5,
         {{-far / 2, -far / 2, far / 2, far / 2}, {-far / 2, 0, far / 2, 5}, {0, -far / 2, 5, far / 2},
          {-far / 2, -far / 2, far / 2, far / 2}, {far / 2, 0, far / 2 + 2, 1}}},
    };
    for (const auto& c : cases) {
        TFakeCanvas target;
        ASSERT_NO_THROW(canvas.PlayScaled(target, c.x, c.y, c.scale, c.scale)) << c.what;
        QList<TRect> rects;
        // Keeps only the rectangle operations, in playing order. Four names yield five rectangles
        // because Draw arrives as a second StretchDraw.
        for (const auto& call : target.Calls)
            if (call.Op == QLatin1String("FillRect") || call.Op == QLatin1String("FrameRect")
                || call.Op == QLatin1String("Rectangle") || call.Op == QLatin1String("StretchDraw"))
                rects << call.Rect;
        // Stops the test on a different count, since the loop below indexes both lists together.
        ASSERT_EQ(rects.size(), c.rects.size()) << c.what;
        for (qsizetype i = 0; i < rects.size(); ++i)
            EXPECT_EQ(rects[i], c.rects[i]) << c.what << " rectangle " << i;
    }

    // Moved by 200,000,000 pixels the right edge leaves the range: the range error, as for a point.
    TLVRecordingCanvas wide(100, 50);
    wide.FillRect(TRect{-far, 0, far, 10});
    TFakeCanvas target;
    // 2,000,000,000 + 200,000,000 exceeds the largest qint32, 2,147,483,647.
    EXPECT_THROW(wide.PlayScaled(target, 200000000, 0, 1, 1), ERangeError);
    // The left edge moves to -2,100,000,000, still above the smallest qint32. The same recording
    // plays again, so the earlier error did not spoil it.
    EXPECT_NO_THROW(wide.PlayScaled(target, -100000000, 0, 1, 1));
}
