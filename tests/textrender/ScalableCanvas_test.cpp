#include "textrender/ScalableCanvas.h"

#include "support/FakeCanvas.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// A scalable target that logs what it is told.
class LoggingScalableCanvas : public TScalableCanvas {
public:
    QStringList Log;

    void SetScale(float AScaleX, float AScaleY) override
    {
        TScalableCanvas::SetScale(AScaleX, AScaleY);
        Log << QStringLiteral("SetScale %1,%2").arg(AScaleX).arg(AScaleY);
    }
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
    ASSERT_EQ(canvas.Items().size(), 3u);
    const auto* brush = dynamic_cast<const TRCItemBrush*>(canvas.Items()[0].get());
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Color, 0x00FF00u);
    EXPECT_EQ(countOf<TRCItemFillRect>(canvas), 2);

    // FrameRect needs the pen, not the brush: a brush change records nothing for it.
    canvas.Brush().SetColor(0xFF0000);
    canvas.FrameRect(TRect{0, 0, 5, 5});
    EXPECT_EQ(countOf<TRCItemBrush>(canvas), 1);
    EXPECT_EQ(countOf<TRCItemPen>(canvas), 1);
    // Setters record every call; Refresh records the tools afresh.
    canvas.SetTextAlign(TA_BASELINE);
    canvas.SetTextAlign(TA_BASELINE);
    EXPECT_EQ(countOf<TRCItemTextAlign>(canvas), 2);
    canvas.Refresh();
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
    EXPECT_EQ(countOf<TRCItemPolyLine>(canvas), 1);

    TFakeCanvas target;
    canvas.PlayScaled(target, 10, 20, 2, 2);
    const auto lines = target.CallsOf(QStringLiteral("LineTo"));
    ASSERT_EQ(lines.size(), 1);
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
    canvas.Play(target, 10, 20, 200, 100);
    EXPECT_EQ(target.Log, (QStringList{QStringLiteral("SetScale 2,2"), QStringLiteral("LineTo 110,70"),
                                       QStringLiteral("SetOutlineDepth 3"), QStringLiteral("TextOutUniscribe 11,21:x")}));
}

TEST(RecordingCanvas, EmptyRecordingSizeCannotBePlayed)
{
    TFakeCanvas plain;
    LoggingScalableCanvas scalable;
    for (const QSize size : {QSize(0, 50), QSize(100, 0)}) {
        TLVRecordingCanvas canvas(size.width(), size.height());
        EXPECT_THROW(canvas.Play(scalable, 0, 0, 10, 10), std::invalid_argument);
        EXPECT_THROW(canvas.PlayScaled(plain, 0, 0, 1, 1), std::invalid_argument);
    }
}

TEST(RecordingCanvas, MeasuresWithTheGlyphCacheLayout)
{
    TLVRecordingCanvas canvas(100, 50);
    // A new canvas measures with 12-pixel Arial until a text operation requires its font.
    const auto arial = FontLayoutManager().GetFontLayout(QStringLiteral("Arial"), 12, {}, 1, 1,
                                                         TLVFontGlyphAntiAlias::Default);
    TLVFontTextMetric tm;
    canvas.GetLVTextMetrics(tm);
    EXPECT_EQ(tm, arial->TextMetric());
    EXPECT_EQ(canvas.FontLayout().FaceName(), QStringLiteral("Arial"));

    canvas.Font().SetName(QStringLiteral("DejaVu Sans"));
    canvas.Font().SetHeight(-20);
    EXPECT_EQ(canvas.GetTextMaxFittingChars(QStringLiteral("abc"), 0), 0);
    EXPECT_EQ(canvas.FontLayout().FaceName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(countOf<TRCItemFont>(canvas), 1);
    const QSize extent = canvas.TextExtent(QStringLiteral("abc"));
    const auto dejaVu = FontLayoutManager().GetFontLayout(QStringLiteral("DejaVu Sans"), -20, {}, 1, 1,
                                                          TLVFontGlyphAntiAlias::Default);
    QSize running;
    dejaVu->GetTextExtentExPoint(QStringLiteral("abc"), 0, nullptr, nullptr, running);
    EXPECT_EQ(extent, QSize(running.width(), dejaVu->TextHeight())); // the advances' sum, rounded once
    EXPECT_EQ(countOf<TRCItemFont>(canvas), 1); // unchanged font: recorded once
    const qint32 fit = canvas.GetTextMaxFittingChars(QStringLiteral("abcdef"), extent.width());
    EXPECT_EQ(fit, 3);
    canvas.SetAlwaysUseUniscribe(true);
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
    picture.fill(Qt::blue);
    TFakeCanvas target;
    canvas.PlayScaled(target, 0, 0, 2, 2);
    const auto draws = target.CallsOf(QStringLiteral("StretchDraw"));
    ASSERT_EQ(draws.size(), 1);
    EXPECT_EQ(draws[0].Rect, (TRect{10, 12, 18, 18}));
    const auto* item = dynamic_cast<const TRCItemDraw*>(canvas.Items()[0].get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Graphic().pixelColor(0, 0), QColor(Qt::red));
}
