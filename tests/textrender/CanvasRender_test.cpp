/*
 * Checks what the GDI renderer puts on a canvas: each test sets properties on a renderer over a
 * fake canvas, outputs text or an image, and compares the recorded calls with positions, boxes and
 * colours worked out by hand. Renderer and test share the canvas's font, brush and pen, so a test
 * changes those on the canvas and then looks whether temporary changes were taken back. The
 * arithmetic rests on the 20-pixel font, with an ascent of 16 and a descent of 4.
 */
#include "textrender/CanvasHelper.h"
#include "textrender/CanvasRender.h"
#include "support/FakeCanvas.h"

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// A renderer on a fake canvas: 20-pixel font (characters 10 wide), black on a clear brush.
struct Rig {
    // Declared before the renderer, which works on it by reference: members are destroyed in
    // reverse order, so the canvas still exists while the renderer goes.
    TFakeCanvas canvas;
    std::unique_ptr<TCanvasRenderGDI> render;
    Rig()
    {
        // The font has to be set before the renderer is made, because the chord font is copied
        // from it at that moment; StartValues expects its height to be -20.
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        render = std::make_unique<TCanvasRenderGDI>(canvas);
        render->SetBounds(0, 0, 1000, 500);
        // Drops whatever the set-up logged, so a test's first output is Calls[0].
        canvas.ClearLog();
    }
};

} // namespace

TEST(CanvasRender, StartValues)
{
    Rig rig;
    TCanvasRender& r = *rig.render;
    EXPECT_EQ(r.TWMulti(), 1.0);
    EXPECT_EQ(r.ChordColorBass(), clDefault);
    EXPECT_EQ(r.TextOutShadowOnly(), clNone);
    EXPECT_EQ(r.OutLineColor(), clBlack);
    EXPECT_EQ(r.ShadingPadding(), 4);
    EXPECT_EQ(r.Flags(), 0);
    EXPECT_EQ(r.ChordFont().Height(), -20); // a copy of the font at creation
    EXPECT_EQ(r.GetVarStore(QLatin1Char('a')), 0);
    // UpdateFont made the width factor part of the font.
    ASSERT_TRUE(rig.canvas.Font().LogicalOverride().has_value());
    EXPECT_EQ(rig.canvas.Font().LogicalOverride()->Width, 10);
    EXPECT_EQ(rig.canvas.Font().LogicalOverride()->Weight, 400);
}

TEST(CanvasRender, WidthFactorAndUpperCaseReachTheMeasure)
{
    Rig rig;
    rig.render->SetTWMulti(1.5);
    EXPECT_EQ(rig.render->TextWidth(QStringLiteral("abcd")), 60);
    rig.render->SetTWMulti(1.0);
    rig.render->SetUpperCase(true);
    // The sharp s becomes two letters, so six characters turn into seven; replacing characters one
    // for one could not give this.
    rig.render->TextOut(0, 0, QStringLiteral("straße"));
    EXPECT_EQ(rig.canvas.Calls.back().Text, QStringLiteral("STRASSE"));
}

TEST(CanvasRender, DarkModeMapsTextOnAClearBrushOnly)
{
    Rig rig;
    rig.render->SetDarkMode(true);
    rig.render->TextOut(0, 20, QStringLiteral("a"));
    // The call carries the colour in force while the text was drawn. The next check shows the
    // font's own black again, so the mapping lasts only for the one output.
    EXPECT_EQ(rig.canvas.Calls.back().FontColor, 0xE9E9E9u);
    EXPECT_EQ(rig.canvas.Font().Color(), clBlack);

    rig.canvas.Brush().SetColor(clWhite);
    rig.render->TextOut(0, 20, QStringLiteral("a"));
    EXPECT_EQ(rig.canvas.Calls.back().FontColor, clBlack);
    EXPECT_EQ(rig.canvas.Font().Color(), clBlack);

    rig.canvas.Brush().SetColor(clBlack); // a black background counts as dark too
    rig.render->TextOut(0, 20, QStringLiteral("a"));
    EXPECT_EQ(rig.canvas.Calls.back().FontColor, 0xE9E9E9u);
}

TEST(CanvasRender, ColourNoneDrawsNothingAtAll)
{
    Rig rig;
    rig.canvas.Font().SetColor(clNone);
    rig.render->SetFrame(true);
    rig.render->SetShading(true);
    rig.render->TextOut(0, 20, QStringLiteral("a"));
    rig.render->SetFlags(crf_ShadingOnly);
    rig.render->TextOut(0, 20, QStringLiteral("a"));
    EXPECT_TRUE(rig.canvas.Calls.isEmpty());
}

TEST(CanvasRender, CutsOneCharacterAfterWhatFits)
{
    Rig rig;
    rig.render->SetBounds(10, 0, 100, 100);
    // The limit is the box width and not the room to the right of X: from 50 to the right edge at
    // 110 only 6 characters fit, yet 11 of the 20 go out.
    rig.render->TextOut(50, 20, QString(20, QLatin1Char('x')));
    EXPECT_EQ(rig.canvas.Calls.back().Text.size(), 11); // 100 pixels hold 10
    // Left of the box the limit grows by the distance to it.
    rig.render->TextOut(-10, 20, QString(20, QLatin1Char('x')));
    // X = -10 lies 20 left of the box, so the limit is 100 + 20 = 120 pixels: 12 characters and
    // the extra one.
    EXPECT_EQ(rig.canvas.Calls.back().Text.size(), 13);
    // The extra character never ends inside a surrogate pair.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // The box holds exactly "ab". The extra character is the clef, two UTF-16 units long, so 4
    // units go out; a cut after 3 would leave half a pair.
    rig.render->SetBounds(0, 0, 20, 100);
    rig.render->TextOut(0, 20, QStringLiteral("ab") + clef + QStringLiteral("cd"));
    EXPECT_EQ(rig.canvas.Calls.back().Text, QStringLiteral("ab") + clef);
}

TEST(CanvasRender, ShadowOffsetFollowsTheFontHeight)
{
    // Heights count by absolute value: up to 10 gives 1, up to 36 gives 2, above that 3. The cases
    // stand on both sides of each limit.
    const struct {
        qint32 height;
        qint32 offset;
    } cases[] = {{10, 1}, {-10, 1}, {-11, 2}, {-36, 2}, {36, 2}, {-37, 3}, {-80, 3}};
    for (const auto& c : cases) {
        Rig rig;
        rig.canvas.Font().SetHeight(c.height);
        rig.render->SetShadow(true);
        rig.render->SetShadowColor(clGray);
        rig.render->TextOut(100, 50, QStringLiteral("a"));
        ASSERT_EQ(rig.canvas.Calls.size(), 2) << c.height;
        EXPECT_EQ(rig.canvas.Calls[0].X, 100 + c.offset) << c.height;
        EXPECT_EQ(rig.canvas.Calls[0].Y, 50 + c.offset) << c.height;
        EXPECT_EQ(rig.canvas.Calls[0].FontColor, clGray);
        EXPECT_EQ(rig.canvas.Calls[1].FontColor, clBlack); // the font came back
    }
}

TEST(CanvasRender, OutlineByCopiesAndByPath)
{
    // Each list starts with the unshifted text in the outline colour, visits the four diagonal
    // neighbours once for each pixel of width and ends with the text itself: 1 + 4 + 1 = 6 outputs
    // for width 1, 1 + 8 + 1 = 10 for width 2.
    const QString copies1 = QStringLiteral("10,20 9,19 11,19 9,21 11,21 10,20");
    const QString copies2 = QStringLiteral("10,20 9,19 11,19 9,21 11,21 8,18 12,18 8,22 12,22 10,20");
    for (qint32 width : {1, 2}) {
        Rig rig;
        rig.render->SetOutLine(true);
        rig.render->SetOutLineColor(clRed);
        rig.render->SetOutLineWidth(width);
        rig.render->TextOut(10, 20, QStringLiteral("a"));
        QStringList points;
        for (const auto& c : rig.canvas.Calls)
            points << QStringLiteral("%1,%2").arg(c.X).arg(c.Y);
        EXPECT_EQ(points.join(QLatin1Char(' ')), width == 1 ? copies1 : copies2);
        for (qint32 i = 0; i + 1 < rig.canvas.Calls.size(); ++i)
            EXPECT_EQ(rig.canvas.Calls[i].FontColor, clRed);
        EXPECT_EQ(rig.canvas.Calls.back().FontColor, clBlack);
    }

    Rig rig;
    rig.render->SetOutLine(true);
    rig.render->SetOutLineColor(clRed);
    // Width 0 changes the method: instead of shifted copies the glyphs become a path that is
    // stroked and filled, and the text is drawn once more on top.
    rig.render->SetOutLineWidth(0);
    rig.render->TextOut(10, 20, QStringLiteral("a"));
    QStringList ops;
    for (const auto& c : rig.canvas.Calls)
        ops << c.Op + (c.InPath ? QStringLiteral("(path)") : QString());
    EXPECT_EQ(ops.join(QLatin1Char(' ')), QStringLiteral("BeginPath TextOut(path) EndPath StrokeAndFillPath TextOut"));
    const auto stroke = rig.canvas.CallsOf(QStringLiteral("StrokeAndFillPath")).front();
    // The call shows pen and brush during the stroke: the pen has the outline colour, the brush
    // the font colour.
    EXPECT_EQ(stroke.PenColor, clRed);
    EXPECT_EQ(stroke.PenWidth, 0);
    EXPECT_EQ(stroke.BrushColor, clBlack);
    EXPECT_EQ(rig.canvas.Pen().Width(), 1);
    EXPECT_TRUE(rig.canvas.Brush().Style() == TBrushStyle::Clear); // the brush came back

    rig.canvas.ClearLog();
    // A negative width takes the path too, with its absolute value as the pen width: -3 strokes
    // with 3.
    rig.render->SetOutLineWidth(-3);
    rig.render->TextOut(10, 20, QStringLiteral("a"));
    EXPECT_EQ(rig.canvas.CallsOf(QStringLiteral("StrokeAndFillPath")).front().PenWidth, 3);
}

TEST(CanvasRender, AllWhiteTurnsTheOutlineWhiteForGood)
{
    Rig rig;
    rig.render->SetFlags(crf_AllWhite);
    rig.render->SetOutLine(true);
    rig.render->SetOutLineColor(clRed);
    rig.render->SetOutLineWidth(1);
    rig.render->TextOut(10, 20, QStringLiteral("a"));
    for (const auto& c : rig.canvas.Calls)
        EXPECT_EQ(c.FontColor, clWhite);
    EXPECT_EQ(rig.render->OutLineColor(), clWhite);
}

TEST(CanvasRender, MirrorsInsideItsOwnBoxForRightToLeft)
{
    Rig rig;
    rig.render->SetBounds(100, 0, 300, 100);
    rig.render->SetRTL(true);
    rig.render->TextOut(100, 20, QStringLiteral("abc")); // 30 wide at the left edge
    // The box spans 100 to 400. The distance of the text from the left edge, here 0, is kept from
    // the right edge: 400 - 0 - 30 = 370.
    EXPECT_EQ(rig.canvas.Calls.back().X, 370);           // ends at the right edge
}

TEST(CanvasRender, FrameBackgroundAndShadingBoxes)
{
    Rig rig;
    rig.render->SetFrame(true);
    rig.render->SetFrameWidth(2);
    rig.render->SetFramePadding(5);
    rig.render->TextOut(10, 50, QStringLiteral("ab"));
    const auto frame = rig.canvas.CallsOf(QStringLiteral("Rectangle")).front();
    // Left 10 - 5 = 5 and right 10 + 20 + 5 = 35 use the padding alone. Top 50 - 16 - 5 - 5 = 24
    // and bottom 60 lie another 5 pixels further out.
    EXPECT_EQ(frame.Rect, (TRect{5, 50 - 16 - 5 - 5, 10 + 20 + 5, 50 + 5 + 5}));
    EXPECT_EQ(frame.PenWidth, 2);
    EXPECT_EQ(rig.canvas.Pen().Width(), 1);

    Rig bg;
    bg.render->SetFlags(crf_ColoredBackgroundInsteadOfText);
    bg.canvas.Font().SetColor(clBlue);
    bg.render->TextOut(10, 50, QStringLiteral("ab"));
    ASSERT_EQ(bg.canvas.Calls.size(), 1);
    EXPECT_EQ(bg.canvas.Calls[0].Op, QStringLiteral("FillRect"));
    EXPECT_EQ(bg.canvas.Calls[0].Rect, (TRect{10, 34, 30, 54}));
    EXPECT_EQ(bg.canvas.Calls[0].BrushColor, clBlue);

    Rig shade;
    shade.render->SetBounds(0, 0, 400, 100);
    shade.render->SetFlags(crf_ShadingOnly);
    shade.render->SetShading(true);
    shade.render->SetShadingColor(clYellow);
    shade.render->SetTextAlign(TA_BASELINE);
    shade.render->TextOut(10, 50, QStringLiteral("ab"));
    // il = 2, padding 4, descent 4 added at the baseline alignment.
    EXPECT_EQ(shade.canvas.Calls.back().Rect, (TRect{4, 50 - 16 - 2 - 4 - 5 + 4, 36, 50 + 4 + 5 + 4}));
    // The minimum is a percentage of the box width: 50 % of 400 is 200. The text with its padding
    // takes only 32, so the shading is widened and runs from (400 - 200) / 2 = 100 to 300.
    shade.render->SetShadingMinWidth(50); // at least 200 wide: centred in the box
    shade.render->TextOut(10, 50, QStringLiteral("ab"));
    EXPECT_EQ(shade.canvas.Calls.back().Rect.Left, 100);
    EXPECT_EQ(shade.canvas.Calls.back().Rect.Right, 300);
}

TEST(CanvasRender, TabsAndVariableStore)
{
    Rig rig;
    // With no tabs set, stops lie at ninths of the box width: 900 / 9 = 100.
    rig.render->SetBounds(0, 0, 900, 100);
    EXPECT_EQ(rig.render->NextTabFromPos(0), 100);
    // A position exactly on a stop moves on to the next one; otherwise a tab there would have no
    // width.
    EXPECT_EQ(rig.render->NextTabFromPos(100), 200);
    EXPECT_EQ(rig.render->NextTabFromPos(150), 200);
    rig.render->FCurX = 250;
    // -1 asks for the next stop after the current position, 250; index 3 has no tab set and gives
    // 0.
    EXPECT_EQ(rig.render->GetTabs(-1), 300);
    EXPECT_EQ(rig.render->GetTabs(3), 0);
    rig.render->SetBounds(0, 0, 8, 100); // narrower than 9: a step of 1
    // 8 / 9 is 0 in whole numbers, and a step of 0 would leave the position at 5.
    EXPECT_EQ(rig.render->NextTabFromPos(5), 6);
    EXPECT_TRUE(rig.render->WordWrapNeeded(9));
    EXPECT_FALSE(rig.render->WordWrapNeeded(8));

    // 32 and 127 are the ends of the store; codes outside are moved to the nearer end.
    rig.render->SetVarStore(QLatin1Char(' '), 7);
    rig.render->SetVarStore(QChar(127), 9);
    EXPECT_EQ(rig.render->GetVarStore(QChar(10)), 7);  // below the range: the blank's slot
    EXPECT_EQ(rig.render->GetVarStore(QChar(200)), 9); // above: slot 127
}

// Each switch changes the canvas font at once, while the vertical shift is applied at output,
// counted from the given Y: 50 + 4 = 54 for subscript, 50 - 8 = 42 for superscript. The two
// exclude each other.
TEST(CanvasRender, SubAndSuperscript)
{
    Rig rig;
    rig.render->SetSubScript(true);
    EXPECT_EQ(rig.canvas.Font().Height(), 12); // subscript size of the 20-pixel font
    rig.render->TextOut(0, 50, QStringLiteral("a"));
    EXPECT_EQ(rig.canvas.Calls.back().Y, 54); // subscript offset 4

    rig.render->SetSuperScript(true); // switches subscript off first
    EXPECT_FALSE(rig.render->SubScript());
    EXPECT_TRUE(rig.render->SuperScript());
    rig.render->TextOut(0, 50, QStringLiteral("a"));
    EXPECT_EQ(rig.canvas.Calls.back().Y, 42); // superscript offset 8 upwards

    rig.render->SetSubScript(true); // and back: the height of the plain font comes back in between
    rig.render->SetSubScript(false);
    EXPECT_EQ(rig.canvas.Font().Height(), -20);
    EXPECT_FALSE(rig.render->SuperScript());
}

TEST(CanvasRender, FontStacks)
{
    Rig rig;
    TCanvasRender& r = *rig.render;
    r.PushFont();
    rig.canvas.Font().SetName(QStringLiteral("Other"));
    rig.canvas.Font().SetHeight(-40);
    r.PushFont();
    rig.canvas.Font().SetStyle(fsBold);
    // Two snapshots are on the stack, the second with height -40. Clearing goes past it to the
    // first, so the height and the bold style set since are both undone.
    r.ClearFontStack(); // back to the first snapshot
    EXPECT_EQ(rig.canvas.Font().Height(), -20);
    EXPECT_EQ(rig.canvas.Font().Style(), 0);

    r.PopFontColor(); // empty: black
    EXPECT_EQ(rig.canvas.Font().Color(), clBlack);
    r.PopFontHeight(); // empty: unchanged
    EXPECT_EQ(rig.canvas.Font().Height(), -20);
    r.PushFontName();
    rig.canvas.Font().SetName(QStringLiteral("X"));
    r.PopFontName();
    EXPECT_NE(rig.canvas.Font().Name(), QStringLiteral("X"));
    r.PopFontName(); // empty: unchanged
    EXPECT_NE(rig.canvas.Font().Name(), QString());
}

TEST(CanvasRender, ImagesAreLeftOutOfShadowAndCopyOutlinePasses)
{
    Rig rig;
    QImage image(4, 4, QImage::Format_ARGB32);
    rig.render->DrawImage(1, 2, image);
    rig.render->SetShadow(true);
    rig.render->DrawImage(1, 2, image);
    rig.render->SetShadow(false);
    rig.render->SetOutLine(true);
    rig.render->SetOutLineWidth(1);
    rig.render->DrawImage(1, 2, image);
    rig.render->SetOutLineWidth(0);
    rig.render->DrawImage(1, 2, image);
    // The first and the last of the four images: the plain one, and the one with outline width 0,
    // which works by path and not by copies.
    EXPECT_EQ(rig.canvas.CallsOf(QStringLiteral("Draw")).size(), 2);
}

TEST(CanvasRender, RightToLeftMirrorsBoxesAndImagesWithTheText)
{
    // Box from 100, 300 wide; "abc" (30 wide) at the left edge lands at 370..400, and so do
    // its frame, its background box and its shading box. A 4-pixel image at the left edge
    // lands at 396.
    const struct {
        const char* what;
        TQKCanvasRenderFlags flags;
        const char* op;
        qint32 left, right;
    } cases[] = {
        {"frame", 0, "Rectangle", 370, 400},
        {"background", crf_ColoredBackgroundInsteadOfText, "FillRect", 370, 400},
        {"shading", crf_ShadingOnly, "FillRect", 370 - 2 - 4, 400 + 2 + 4}, // padding 4, leading 2
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.render->SetBounds(100, 0, 300, 100);
        rig.render->SetRTL(true);
        rig.render->SetFlags(c.flags);
        // Frame and shading stay on in all three cases, so the assertion on exactly one box also
        // shows that the other settings add no second box of the same kind.
        rig.render->SetFrame(true);
        rig.render->SetFramePadding(0);
        rig.render->SetShading(true);
        rig.render->TextOut(100, 50, QStringLiteral("abc"));
        const auto boxes = rig.canvas.CallsOf(QString::fromLatin1(c.op));
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_EQ(boxes[0].Rect.Left, c.left) << c.what;
        EXPECT_EQ(boxes[0].Rect.Right, c.right) << c.what;
        const auto texts = rig.canvas.CallsOf(QStringLiteral("TextOut"));
        if (!texts.isEmpty())
            EXPECT_EQ(texts[0].X, 370) << c.what;
    }

    Rig rig;
    rig.render->SetBounds(100, 0, 300, 100);
    rig.render->SetRTL(true);
    rig.render->DrawImage(100, 20, QImage(4, 4, QImage::Format_ARGB32));
    const auto images = rig.canvas.CallsOf(QStringLiteral("Draw"));
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].X, 396);

    // Through the markup: the frame stands around the mirrored text.
    TFakeCanvas canvas;
    canvas.Font().SetHeight(-20);
    canvas.Brush().SetStyle(TBrushStyle::Clear);
    {
        // No call of Draw follows: the markup is drawn when the helper is destroyed, so the canvas
        // may be checked only after this block.
        TCanvasHelper helper(canvas);
        helper.SetBounds(0, 0, 300, 100);
        helper.Cmd(QStringLiteral("<align:rtl><frame:1,0>abc"));
    }
    EXPECT_EQ(canvas.TextOuts(), QStringList{QStringLiteral("270,16:abc")});
    const auto frames = canvas.CallsOf(QStringLiteral("Rectangle"));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].Rect.Left, 270);
    EXPECT_EQ(frames[0].Rect.Right, 300);
}
