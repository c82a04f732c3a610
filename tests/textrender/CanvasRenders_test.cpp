#include "textrender/CanvasRenders.h"

#include "support/FakeCanvas.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// The recorded text and outline items in order ("depth 2", "colour 255", "text 10,20:Hi").
QStringList textItems(const TLVRecordingCanvas& canvas)
{
    QStringList items;
    for (const auto& item : canvas.Items()) {
        if (const auto* d = dynamic_cast<const TRCItemTextOutlineDepth*>(item.get()))
            items << QStringLiteral("depth %1").arg(d->OutlineDepth);
        else if (const auto* c = dynamic_cast<const TRCItemTextOutlineColor*>(item.get()))
            items << QStringLiteral("colour %1").arg(c->OutlineColor);
        else if (const auto* t = dynamic_cast<const TRCItemTextOut*>(item.get()))
            items << QStringLiteral("text %1,%2:%3").arg(t->P.x()).arg(t->P.y()).arg(t->Text);
    }
    return items;
}

} // namespace

TEST(CanvasRenderRecordingCanvas, OutlinesAreRecordedAroundOneText)
{
    struct Case {
        const char* what;
        bool outline;
        qint32 width;
        QStringList items;
    };
    const Case cases[] = {
        {"outline width 2", true, 2,
         {QStringLiteral("depth 2"), QStringLiteral("colour 255"), QStringLiteral("text 10,20:Hi"),
          QStringLiteral("depth 0")}},
        {"outline width -3", true, -3,
         {QStringLiteral("depth 3"), QStringLiteral("colour 255"), QStringLiteral("text 10,20:Hi"),
          QStringLiteral("depth 0")}},
        {"outline off", false, 2, {QStringLiteral("text 10,20:Hi")}},
    };
    for (const Case& c : cases) {
        TLVRecordingCanvas canvas(500, 100);
        TCanvasRenderRecordingCanvas render(canvas);
        render.SetBounds(0, 0, 500, 100);
        render.SetOutLine(c.outline);
        render.SetOutLineWidth(c.width);
        render.SetOutLineColor(0xFF);
        render.Font().SetColor(0x00FF00);
        render.TextOut(10, 20, QStringLiteral("Hi"));
        EXPECT_EQ(textItems(canvas), c.items) << c.what;
    }
}

TEST(CanvasRenderRecordingCanvas, NoneColourRecordsNothingAndWidthsComeFromTheLayout)
{
    TLVRecordingCanvas canvas(500, 100);
    TCanvasRenderRecordingCanvas render(canvas);
    render.SetBounds(0, 0, 500, 100);
    render.Font().SetColor(clNone);
    render.TextOut(10, 20, QStringLiteral("Hi"));
    EXPECT_TRUE(textItems(canvas).isEmpty());

    render.Font().SetName(QStringLiteral("DejaVu Sans"));
    render.Font().SetHeight(-20);
    const auto layout = FontLayoutManager().GetFontLayout(QStringLiteral("DejaVu Sans"), -20, {}, 1, 1,
                                                          TLVFontGlyphAntiAlias::Default);
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), layout->TextWidth(QStringLiteral("Hallo")));
    render.SetUpperCase(true);
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), layout->TextWidth(QStringLiteral("HALLO")));
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    EXPECT_EQ(tm.tmAscent, layout->TextMetric().tmAscent);
}

TEST(CanvasRenderRecordingCanvas, MarkedUpTextRecordsAndPlaysBack)
{
    TLVRecordingCanvas canvas(400, 200);
    {
        ICanvasHelperPtr helper = CreateCanvasHelperRecording(canvas);
        helper->SetBounds(10, 10, 380, 180);
        helper->Cmd(QStringLiteral("Amazing <b>grace</b>"));
        helper->Draw();
    }
    TFakeCanvas target;
    canvas.PlayScaled(target, 0, 0, 2, 2);
    const QString drawn = target.TextOuts().join(QLatin1Char('|'));
    EXPECT_TRUE(drawn.contains(QStringLiteral("Amazing"))) << qPrintable(drawn);
    EXPECT_TRUE(drawn.contains(QStringLiteral("grace"))) << qPrintable(drawn);
    for (const auto& call : target.CallsOf(QStringLiteral("TextOut"))) {
        EXPECT_GE(call.X, 20); // inside the box, doubled
        EXPECT_LT(call.X, 800);
    }
}
