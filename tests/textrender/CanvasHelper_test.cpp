/*
 * Checks the markup engine from command text to drawing calls. Markup given to Cmd() becomes
 * paragraphs of elements, which dump() turns into one line of text; Draw() then sends the output
 * to a fake canvas whose log the tests read. Drawing empties the model, so a test that wants both
 * dumps first and draws afterwards. Settings such as word wrap outlive that, which is why the
 * table tests build a fresh Rig for each case. One test paints on a real image instead and judges
 * the pixels.
 */
#include "textrender/CanvasHelper.h"
#include "support/FakeCanvas.h"

#include <QImage>
#include <QPainter>

#include <functional>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// The model as text: paragraphs separated by " | ", elements by blanks.
// T'x' text, S<type> chord spacer, BR / br active / inactive break, F<n> formatting
// action, @ centring point, SP'tag' spacer, C'name' chord, IMG, U'x' unbound text.
QString dump(const TCanvasHelper& helper)
{
    QStringList paragraphs;
    const TQKParagraphList& list = helper.Paragraphs();
    for (qint32 i = 0; i < list.Count(); ++i) {
        QStringList parts;
        const TQKLineElementList& els = list.GetItem(i)->Elements();
        for (qint32 j = 0; j < els.Count(); ++j) {
            const TQKLineElement* e = els.GetItem(j);
            // The casts below are unchecked and rely on Kind() naming the element's real class.
            // There is no default branch, so a compiler that warns about unhandled enumerators
            // points here when a kind is added.
            switch (e->Kind()) {
            case TQKElementKind::Text: parts << QStringLiteral("T'%1'").arg(static_cast<const TQKText*>(e)->Text()); break;
            case TQKElementKind::ChordSpacer:
                parts << QStringLiteral("S%1").arg(static_cast<const TQKChordSpacer*>(e)->ChordSpacerType());
                break;
            case TQKElementKind::LineBreak:
                parts << (static_cast<const TQKLineBreak*>(e)->Active() ? QStringLiteral("BR") : QStringLiteral("br"));
                break;
            case TQKElementKind::Formatting:
                parts << QStringLiteral("F%1").arg(static_cast<const TQKFormatting*>(e)->Action());
                break;
            case TQKElementKind::SpecialCenter: parts << QStringLiteral("@"); break;
            case TQKElementKind::Spacer:
                parts << QStringLiteral("SP'%1'").arg(static_cast<const TQKSpacer*>(e)->FormatString());
                break;
            case TQKElementKind::GenericChord:
                parts << QStringLiteral("C'%1'").arg(static_cast<const TQKGenericChord*>(e)->Text());
                break;
            case TQKElementKind::Image: parts << QStringLiteral("IMG"); break;
            case TQKElementKind::UnboundText:
                parts << QStringLiteral("U'%1'").arg(static_cast<const TQKUnboundText*>(e)->Text());
                break;
            case TQKElementKind::Paragraph: break;
            }
        }
        // A paragraph without elements gives an empty text, so a model with one empty paragraph
        // and a model with none both dump as "". A test that cares about the difference asks
        // Count() itself, as SettingsSurviveClear does.
        paragraphs << parts.join(QLatin1Char(' '));
    }
    return paragraphs.join(QStringLiteral(" | "));
}

struct Rig {
    // Declared before the helper because members are destroyed in reverse order: the helper was
    // built on this canvas and has to go first.
    TFakeCanvas canvas;
    std::unique_ptr<TCanvasHelper> helper;
    Rig()
    {
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        helper = std::make_unique<TCanvasHelper>(canvas);
        helper->SetBounds(0, 0, 1000, 500);
        // Drops whatever the setup logged, so that index 0 and the size of Calls refer to the
        // test's own drawing.
        canvas.ClearLog();
    }
    // Several tests only inspect the model and never draw. Clearing here leaves no pending content
    // when the helper is destroyed.
    ~Rig() { helper->Clear(); }
};

} // namespace

TEST(CanvasHelper, ParsesCommandsIntoParagraphsAndElements)
{
    // Some rows show rules that are easy to miss. A line feed ends a paragraph, while a carriage
    // return just vanishes, so "ab\rcd" stays one text. A tag still open at the end of the text
    // counts: "a<b" ends in F1, the same as "<B>". With word wrap each word keeps its trailing
    // blanks and is followed by a spacer and an inactive break, and leading blanks form a text of
    // their own. Unknown letters in a text style are skipped, as the x in "bsx".
    const struct {
        const char* cmd;
        const char* model;
    } cases[] = {
        {"a\tb", "T'a' SP'tab' T'b'"},
        {"a<tab>b", "T'a' SP'tab' T'b'"},
        {"a\r\nb", "T'a' | T'b'"},
        {"ab\rcd", "T'abcd'"},
        {"<B>x</b>", "F1 T'x' F2"},
        {"<FONT:Liberation Sans>x", "F30 T'x'"},
        {"one two three", "T'one two three'"},
        {"<wordwrap>one two three", "T'one ' S0 br T'two ' S0 br T'three'"},
        {"<wordwrap>  x", "T'  ' S0 br T'x'"},
        {"<wordwrap>a  b ", "T'a  ' S0 br T'b ' S0 br"},
        // No empty word after trailing blanks: the chord after them settles to a blank gap.
        {"<wordwrap><chord:Asus4>Hal <chord:D>le", "S0 C'Asus4' T'Hal ' S0 br S0 C'D' T'le'"},
        {"a<br>b<wbr>c<p>d", "T'a' BR T'b' br T'c' | T'd'"},
        {"<&lt>b<&gt><&at><&nbsp>", "T'<' T'b' T'>' T'@' T' '"},
        {"x<@>y", "T'x' @ T'y'"},
        {"<incposx:5><incposy:~a>", "SP'incposx:5' SP'incposy:~a'"},
        {"<unknown>a<b", "F0 T'a' F1"},
        {"<textstyle:bIps>", "F1 F3 F46 F23"},
        {"<textstylens:bsx>", "F1"},
        {"<textstylealignonly:bc>", ""},
        {"</textstyle>", "F2 F4 F6 F47"},
        {"<outline:clRed></outline>", "F32 F33"},
    };
    for (const auto& c : cases) {
        // Word wrap and chords stay switched on in a helper even after Clear(), so sharing one
        // between rows would change how the later rows split.
        Rig rig;
        rig.helper->Cmd(QString::fromUtf8(c.cmd));
        EXPECT_EQ(dump(*rig.helper), QString::fromUtf8(c.model)) << c.cmd;
    }
}

TEST(CanvasHelper, TagParametersKeepTheirCase)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<FONT:Liberation Sans>x"));
    // The cast holds because the tag comes before the text: the first element is the formatting
    // action, as the row "F30 T'x'" in the table above shows.
    const auto* f = static_cast<const TQKFormatting*>(rig.helper->Paragraphs().First()->Elements().First());
    EXPECT_EQ(f->AllParams(), QStringLiteral("Liberation Sans"));
    rig.helper->Draw();
    EXPECT_EQ(rig.canvas.Calls.back().FontName, QStringLiteral("Liberation Sans"));
}

TEST(CanvasHelper, VerticalAndParagraphAlignment)
{
    Rig rig;
    // The number is a percentage stored as a fraction and limited to 1: 150 would be 1.5 and
    // becomes 1.0.
    rig.helper->Cmd(QStringLiteral("<valign:150>"));
    EXPECT_EQ(rig.helper->VAlign(), vaCustom);
    EXPECT_EQ(rig.helper->VAlignCustom(), 1.0f);
    rig.helper->Cmd(QStringLiteral("<valign:x>"));
    EXPECT_EQ(rig.helper->VAlign(), vaCustom); // not a number: no change
    rig.helper->Cmd(QStringLiteral("<valign:M>"));
    EXPECT_EQ(rig.helper->VAlign(), vaMiddle);

    // Both tags act on the same paragraph. The second one sets the keep flag and must leave the
    // "right" of the first in place.
    rig.helper->Cmd(QStringLiteral("<align:r><align:k>"));
    const TQKParagraph* p = rig.helper->Paragraphs().Last();
    EXPECT_EQ(p->Align(), paRight); // "k" keeps the alignment
    EXPECT_TRUE(p->KeepAlign());

    // Adds to the same model: "<p>" opens the paragraph at index 1 and the line feed opens a
    // third, the last one. The comma in "1,5" is read as a decimal separator, and the third
    // paragraph takes the resulting 1.5 over from the second.
    rig.helper->Cmd(QStringLiteral("<p><align:50><linespacing:1,5>x\ny"));
    const TQKParagraph* fifty = rig.helper->Paragraphs().GetItem(1);
    const TQKParagraph* next = rig.helper->Paragraphs().Last();
    EXPECT_EQ(fifty->Align(), paCustom);
    EXPECT_FLOAT_EQ(fifty->AlignCustom(), 0.5f);
    EXPECT_EQ(next->Align(), paCustom); // inherited, but from the left edge
    EXPECT_EQ(next->AlignCustom(), 0.0f);
    EXPECT_FALSE(next->KeepAlign());
    EXPECT_FLOAT_EQ(next->LineSpacing(), 1.5f);
}

TEST(CanvasHelper, FormattingParameters)
{
    // P1 is -1 when the tag gives no usable number and -2 when the value is a variable, whose
    // letter is then in VarStore. A variable name is exactly one character, so "~ab" falls back to
    // -1 and a null QChar. For "$FF,x" only the part before the comma counts, read as hexadecimal:
    // 255.
    const struct {
        const char* tag;
        qint32 action;
        qint64 p1;
        QChar var;
    } cases[] = {
        {"h:~a", TQKFormatting::fa_Height, -2, QLatin1Char('a')},
        {"h:~ab", TQKFormatting::fa_Height, -1, QChar()},
        {"h:-24", TQKFormatting::fa_Height, -24, QChar()},
        {"c:$FF,x", TQKFormatting::fa_Color, 255, QChar()},
        {"/h", TQKFormatting::fa_HeightOff, -1, QChar()},
        {"darkmode", TQKFormatting::fa_DarkMode, -1, QChar()},
    };
    for (const auto& c : cases) {
        TFakeCanvas canvas;
        TCanvasRenderGDI render(canvas);
        // Built directly from the tag's inner text, without angle brackets, so this checks the
        // element's own parsing and not the way Cmd() finds tags.
        TQKFormatting f(&render, QString::fromUtf8(c.tag));
        EXPECT_EQ(f.Action(), c.action) << c.tag;
        EXPECT_EQ(f.P1(), c.p1) << c.tag;
        EXPECT_EQ(f.VarStore(), c.var) << c.tag;
    }
}

TEST(CanvasHelper, VariableHeightIsReadWhenMeasured)
{
    Rig rig;
    rig.helper->SetVarStore(QLatin1Char('a'), -40);
    // The element itself holds only -2 and the letter, as FormattingParameters shows, so the -40
    // on the canvas has to come out of the variable store.
    rig.helper->Cmd(QStringLiteral("<h:~a>x"));
    rig.helper->Draw();
    EXPECT_EQ(rig.canvas.Calls.back().FontHeight, -40);
}

TEST(CanvasHelper, MarkupFontHeightsAreClamped)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<h:99999999>a<h:-99999999>b<s:99999999>c<chordfonth:99999999>"));
    rig.helper->Draw();
    // Three texts, three calls: the chord-font tag at the end draws nothing. The assertion also
    // guards the indexing below. The sign survives the limit, and a size in points ends up as a
    // negative height, hence -4096 for the third.
    ASSERT_EQ(rig.canvas.Calls.size(), 3);
    EXPECT_EQ(rig.canvas.Calls[0].FontHeight, 4096);
    EXPECT_EQ(rig.canvas.Calls[1].FontHeight, -4096);
    EXPECT_EQ(rig.canvas.Calls[2].FontHeight, -4096);

    // The chord-font height acts for the pass it stands in: the chord after it is drawn with
    // the clamped height, and the caller's chord font is left as it was.
    Rig chords;
    const qint32 height = chords.helper->GetChordFont().Height();
    chords.helper->Cmd(QStringLiteral("<chordfonth:99999999><chord:C>x"));
    chords.helper->Draw();
    ASSERT_FALSE(chords.canvas.CallsOf(QStringLiteral("TextOut")).isEmpty());
    EXPECT_EQ(chords.canvas.CallsOf(QStringLiteral("TextOut"))[0].Text, QStringLiteral("C"));
    EXPECT_EQ(chords.canvas.CallsOf(QStringLiteral("TextOut"))[0].FontHeight, 4096);
    EXPECT_EQ(chords.helper->GetChordFont().Height(), height);
}

TEST(CanvasHelper, ParseColor)
{
    // Colours are stored as blue, green, red from the high byte down, so "#00ff80" becomes
    // 0x80FF00, while a "$" number is taken as it stands. Text that cannot be read gives 0, which
    // is also black: the result alone does not tell a bad name from a real black.
    const struct {
        const char* ident;
        quint32 color;
    } cases[] = {
        {"#FF0000", 0x0000FF}, {"#00ff80", 0x80FF00}, {"clBlue", 0xFF0000}, {"CLRED", 0x0000FF},
        {"$00FF00", 0x00FF00}, {"255", 0xFF},         {"#GGGGGG", 0},       {"#12345", 0},
        {"red", 0},            {"", 0},               {"clWindow", 0xFF000005},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColor(QString::fromUtf8(c.ident)), c.color) << c.ident;
}

TEST(CanvasHelper, RectangleBoundsTakeRightAndBottomAsSize)
{
    Rig rig;
    // Read as edges, this rectangle would be 190 wide and 90 high; the helper takes the last two
    // numbers as the size, so 200 by 100 is expected.
    rig.helper->SetBounds(TRect{10, 10, 200, 100});
    EXPECT_EQ(rig.helper->CanvasRender().Left(), 10);
    EXPECT_EQ(rig.helper->CanvasRender().Top(), 10);
    EXPECT_EQ(rig.helper->CanvasRender().Width(), 200);
    EXPECT_EQ(rig.helper->CanvasRender().Height(), 100);
}

TEST(CanvasHelper, ReleasingDrawsPendingTextOnce)
{
    TFakeCanvas canvas;
    {
        ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
        helper->SetBounds(0, 0, 500, 100);
        helper->Cmd(QStringLiteral("hello"));
        // Cleared after Cmd(), so the one text output counted below can only come from the release
        // at the end of the block.
        canvas.ClearLog();
    }
    EXPECT_EQ(canvas.CallsOf(QStringLiteral("TextOut")).size(), 1);

    canvas.ClearLog();
    {
        ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
        helper->SetBounds(0, 0, 500, 100);
        helper->Cmd(QStringLiteral("hello"));
        // If the content stayed in the model after this, the release would draw it again and the
        // count would be 2.
        helper->Draw(); // drawn and cleared: nothing left for the release
    }
    EXPECT_EQ(canvas.CallsOf(QStringLiteral("TextOut")).size(), 1);
}

TEST(CanvasHelper, ReleasingNeverThrows)
{
    TFakeCanvas canvas;
    // The helper must live inside the macro's block, because its release at the closing brace is
    // what is tested. The throwing rule is installed after Cmd(), so the release is what meets the
    // broken font.
    EXPECT_NO_THROW({
        ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
        helper->Cmd(QStringLiteral("x"));
        canvas.MetricsRule = [](const TFont&, TOutlineTextMetric&) -> bool { throw std::runtime_error("broken font"); };
    });
}

TEST(CanvasHelper, TagHelpersAndOutline)
{
    Rig rig;
    // An x of -1 asks for centring: "u" is 10 wide in a box of 1000, so it starts at (1000 - 10) /
    // 2 = 495.
    rig.helper->Tag_UnboundText(-1, 5, QStringLiteral("u"));
    rig.helper->Tag_C(clRed);
    rig.helper->Tag_H(-30);
    rig.helper->Cmd(QStringLiteral("r"));
    // The same helpers switch off again with a reserved value: -1 for the height gives F10 and
    // clNone for the colour gives F18, just as clNone ends the outline with F33.
    rig.helper->Tag_H(-1);
    rig.helper->Tag_C(clNone);
    rig.helper->SetOutLine(clBlue);
    rig.helper->SetOutLine(clNone);
    EXPECT_EQ(dump(*rig.helper), QStringLiteral("U'u' F17 F9 T'r' F10 F18 F32 F33"));
    rig.helper->Cmd(QStringLiteral("x"));
    rig.helper->Draw();
    // The free text is centred in the box and moves nothing; after Tag_C(clNone) the
    // colour is clNone and the text is not drawn.
    const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
    ASSERT_EQ(outs.size(), 2);
    EXPECT_EQ(outs[0].X, 495);
    EXPECT_EQ(outs[0].Y, 5);
    EXPECT_EQ(outs[1].Text, QStringLiteral("r"));
    EXPECT_EQ(outs[1].FontColor, clRed);
    EXPECT_EQ(outs[1].FontHeight, -30);
}

TEST(CanvasHelper, ShadowAndOutlineStayInsideTheBoxOnAnImage)
{
    for (const char* outline : {"<outlinewidth:2>", "<outlinewidth:0>"}) {
        QImage image(320, 140, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // This block has no Draw() call: the markup is painted when the helper is released.
            // Being declared last, the helper goes first, while canvas and painter still exist,
            // and the painter has finished before the pixels are read below.
            QPainter painter(&image);
            TPainterCanvas canvas(painter);
            canvas.Brush().SetStyle(TBrushStyle::Clear);
            ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
            helper->SetBounds(40, 30, 240, 80);
            helper->Cmd(QStringLiteral("<font:DejaVu Sans><h:-22><c:clBlue><shadow:clGray><o:clRed>") + QLatin1String(outline)
                        + QStringLiteral("<wordwrap>Shadow and outline\n<align:r>right"));
        }
        QRect ink;
        bool red = false, blue = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p != qRgb(255, 255, 255))
                    ink |= QRect(x, y, 1, 1);
                // The limits accept only nearly pure colours. A smoothed edge pixel such as 255,
                // 128, 128 does not count, so a hit means the outline or the glyph itself was
                // really drawn in its colour.
                red |= qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
                blue |= qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
            }
        // The allowed area spans x 37 to 282 and y 30 to 109: three pixels of slack on the left
        // and right, none above or below.
        ASSERT_FALSE(ink.isEmpty()) << outline;
        EXPECT_TRUE(red) << outline;
        EXPECT_TRUE(blue) << outline;
        // Outline and shadow reach at most a few pixels past the glyphs, never out of the box.
        EXPECT_TRUE(QRect(40 - 3, 30, 240 + 6, 80).contains(ink))
            << outline << " " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        EXPECT_GT(ink.right(), 240); // the right-aligned line reaches the right edge
    }
}

namespace {

// "x,y:text colour/height/name/brush" of every text output, brush "-" when clear.
QStringList styledOuts(const TFakeCanvas& canvas)
{
    QStringList outs;
    // Colours are printed in hexadecimal without leading zeros, right after their letter. "cff" is
    // therefore red (0x0000FF), "cff0000" blue, "c8000" green and "c0" black.
    for (const auto& c : canvas.CallsOf(QStringLiteral("TextOut")))
        outs << QStringLiteral("%1,%2:%3 c%4 h%5 %6 b%7")
                    .arg(c.X)
                    .arg(c.Y)
                    .arg(c.Text)
                    .arg(c.FontColor, 0, 16)
                    .arg(c.FontHeight)
                    .arg(c.FontName)
                    .arg(c.BrushClear ? QStringLiteral("-") : QString::number(c.BrushColor, 16));
    return outs;
}

QString rectText(const TRect& r)
{
    // The four numbers are edges, not a position with a size.
    return QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

} // namespace

// Markup actions drawn on the fake canvas (characters 10 wide, ascent 16, descent 4, internal
// leading 2, box 1000 × 500 at 0, 0).
TEST(CanvasHelper, MarkupActionsWhenDrawn)
{
    using Check = std::function<void(Rig&, const char* what)>;
    // Each of these factories copies the expected list into the check it returns, since the
    // parameter is gone by the time the check runs. For the baselines expected here:
    // "<bounds:10,20,200,100>" puts the text at 20 + 16 = 36, and "<posy:25%>" in a box from 100
    // with height 400 gives 100 + 100 = 200.
    const auto outs = [](QStringList expected) {
        return Check([expected](Rig& rig, const char* what) { EXPECT_EQ(styledOuts(rig.canvas), expected) << what; });
    };
    // The text "x" covers 0 to 10 across and 0 to 20 down. With padding p the frame runs from -p
    // to 10 + p across and from -5 - p to 21 + p down, so padding 1 gives -1,-6,11,22. The pen
    // width does not move it: widths 2 and 5 share one rectangle.
    const auto frames = [](QStringList expected) {
        return Check([expected](Rig& rig, const char* what) {
            QStringList got;
            for (const auto& c : rig.canvas.CallsOf(QStringLiteral("Rectangle")))
                got << rectText(c.Rect) + QStringLiteral(" w%1 c%2").arg(c.PenWidth).arg(c.PenColor, 0, 16);
            EXPECT_EQ(got, expected) << what;
        });
    };
    // With padding p the box reaches p + 2 past the text on the left and right, p + 3 above and p
    // + 5 below: the default 4 gives -6,-7,16,29. The check also demands that no text is drawn,
    // which is what crf_ShadingOnly means for these rows.
    const auto shadingBoxes = [](QStringList expected) {
        return Check([expected](Rig& rig, const char* what) {
            QStringList got;
            for (const auto& c : rig.canvas.CallsOf(QStringLiteral("FillRect")))
                got << rectText(c.Rect) + QStringLiteral(" c%1").arg(c.BrushColor, 0, 16);
            EXPECT_EQ(got, expected) << what;
            EXPECT_TRUE(rig.canvas.CallsOf(QStringLiteral("TextOut")).isEmpty()) << what;
        });
    };
    // Fake characters scale with the font: the width is half the height and the ascent four fifths
    // of it. In the "/h" row the heights 30, 40, 30 and 20 advance by 15, 20, 15 and 10, and all
    // texts share the baseline of the tallest, 50 * 4 / 5 = 40. In the "/s" row 30 points become
    // 40 pixels.
    const struct {
        const char* what;
        const char* cmd;
        TQKCanvasRenderFlags flags;
        Check check;
    } cases[] = {
        // Frame: width and padding 5 unless given as integers; the pen in the font colour.
        {"frame defaults", "<frame>x", 0, frames({"-5,-10,15,26 w5 c0"})},
        {"frame width given", "<c:clRed><frame:2,x>x", 0, frames({"-5,-10,15,26 w2 cff"})},
        {"frame both given", "<frame:3,1>x</frame>y", 0, frames({"-1,-6,11,22 w3 c0"})},
        // Shading: padding 4 unless given; an empty first part is black, no parameters keep
        // the colour.
        {"shading defaults", "<shading>x", crf_ShadingOnly, shadingBoxes({"-6,-7,16,29 c0"})},
        {"shading colour and padding", "<shading:clRed,7>x", crf_ShadingOnly, shadingBoxes({"-9,-10,19,32 cff"})},
        {"shading keeps its colour", "<shading:clRed,x>a</shading>b<shading>c", crf_ShadingOnly,
         shadingBoxes({"-6,-7,16,29 cff", "14,-7,36,29 cff"})},
        {"shading empty colour part", "<shading:clRed>a<shading:,2>b", crf_ShadingOnly,
         shadingBoxes({"-6,-7,16,29 cff", "6,-5,24,27 c0"})},
        {"shading off", "<shading>a</shading>b", crf_ShadingOnly, shadingBoxes({"-6,-7,16,29 c0"})},
        // Background colour: the brush turns solid, "/bgcolor" clears it again.
        {"bgcolor", "<bgcolor:clYellow>a</bgcolor>b", 0,
         outs({"0,16:a c0 h-20 Tahoma bffff", "10,16:b c0 h-20 Tahoma b-"})},
        // The pops: "/c", "/s", "/font", "/h" without a parameter restore, with one they set.
        {"/c", "<c:clRed>a<c:clBlue>b</c>c</c>d</c:clGreen>e", 0,
         outs({"0,16:a cff h-20 Tahoma b-", "10,16:b cff0000 h-20 Tahoma b-", "20,16:c cff h-20 Tahoma b-",
               "30,16:d c0 h-20 Tahoma b-", "40,16:e c8000 h-20 Tahoma b-"})},
        {"/s", "<s:30>a<s:15>b</s>c</s>d</s:12>e", 0,
         outs({"0,32:a c0 h-40 Tahoma b-", "20,32:b c0 h-20 Tahoma b-", "30,32:c c0 h-40 Tahoma b-",
               "50,32:d c0 h-20 Tahoma b-", "60,32:e c0 h-16 Tahoma b-"})},
        {"/font", "<font:Alpha>a<font:Beta>b</font>c</font>d</font:Gamma>e", 0,
         outs({"0,16:a c0 h-20 Alpha b-", "10,16:b c0 h-20 Beta b-", "20,16:c c0 h-20 Alpha b-",
               "30,16:d c0 h-20 Tahoma b-", "40,16:e c0 h-20 Gamma b-"})},
        {"/h", "<h:-30>a<h:-40>b</h>c</h>d</h:-50>e", 0,
         outs({"0,40:a c0 h-30 Tahoma b-", "15,40:b c0 h-40 Tahoma b-", "35,40:c c0 h-30 Tahoma b-",
               "50,40:d c0 h-20 Tahoma b-", "60,40:e c0 h-50 Tahoma b-"})},
        // Bounds: exactly four parts set the box (while measuring); any other count nothing.
        {"bounds with four parts", "<bounds:10,20,200,100>x", 0, outs({"10,36:x c0 h-20 Tahoma b-"})},
        {"bounds with three parts", "<bounds:10,20,200>x", 0, outs({"0,16:x c0 h-20 Tahoma b-"})},
        {"bounds with five parts", "<bounds:10,20,200,100,5>x", 0, outs({"0,16:x c0 h-20 Tahoma b-"})},
        // posy: pixels from the top of the box, or a percentage of its height.
        {"posy in pixels", "a<posy:50>b", 0, outs({"0,16:a c0 h-20 Tahoma b-", "10,50:b c0 h-20 Tahoma b-"})},
        {"posy in percent", "<bounds:0,100,1000,400>a<posy:25%>b", 0,
         outs({"0,116:a c0 h-20 Tahoma b-", "10,200:b c0 h-20 Tahoma b-"})},
        // A picture that cannot be loaded is empty: 0 × 0, the text goes on where it was.
        {"img with a missing file", "a<img:/nonexistent/missing.png>b", 0,
         [](Rig& rig, const char* what) {
             EXPECT_EQ(styledOuts(rig.canvas),
                       (QStringList{"0,16:a c0 h-20 Tahoma b-", "10,16:b c0 h-20 Tahoma b-"}))
                 << what;
             // Accepts a helper that skips the empty picture as well as one that draws it, but a
             // drawn one must stand at 10, right after the "a".
             for (const auto& d : rig.canvas.CallsOf(QStringLiteral("Draw")))
                 EXPECT_EQ(d.X, 10) << what;
         }},
        // Keep-align: a centred paragraph that keeps the alignment starts where the one
        // before it started; the paragraph after it does not inherit the keeping.
        {"keep-align paragraphs", "<align:c>aaaa\n<align:k>bb\nc", 0,
         outs({"480,16:aaaa c0 h-20 Tahoma b-", "480,36:bb c0 h-20 Tahoma b-", "495,56:c c0 h-20 Tahoma b-"})},
        {"without keep-align", "<align:c>aaaa\nbb", 0,
         outs({"480,16:aaaa c0 h-20 Tahoma b-", "490,36:bb c0 h-20 Tahoma b-"})},
    };
    // For the alignment rows at the end: "aaaa" is 40 wide and starts at (1000 - 40) / 2 = 480.
    // Centred by itself "bb" would start at 490, and keeping the alignment holds it at 480; "c" is
    // centred afresh at 495.
    for (const auto& c : cases) {
        Rig rig;
        rig.helper->SetFlags(c.flags);
        rig.helper->Cmd(QString::fromUtf8(c.cmd));
        rig.helper->Draw();
        c.check(rig, c.what);
    }
}

TEST(CanvasHelper, ImageThatCannotBeLoadedIsEmpty)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<img:/nonexistent/missing.png>"));
    // Width and height are asked without a Draw(), so the size of a failed picture is already
    // known from the model.
    const TQKLineElement* image = rig.helper->Paragraphs().First()->Elements().First();
    ASSERT_EQ(image->Kind(), TQKElementKind::Image);
    EXPECT_EQ(image->Width(), 0);
    EXPECT_EQ(image->Height(), 0);
}

// Word wrap, chords and the vertical alignment are settings of the engine, not of the text.
TEST(CanvasHelper, SettingsSurviveClear)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<wordwrap><valign:b><chord:A>x"));
    rig.helper->Clear();
    EXPECT_EQ(rig.helper->Paragraphs().Count(), 0);
    EXPECT_TRUE(rig.helper->HasChords());
    EXPECT_EQ(rig.helper->VAlign(), vaBottom);
    rig.helper->Cmd(QStringLiteral("a b"));
    EXPECT_EQ(dump(*rig.helper), QStringLiteral("T'a ' S0 br T'b'"));
    rig.helper->Draw();
    // At the bottom of the 500-pixel box, with a chord line above the text line.
    const auto texts = rig.canvas.CallsOf(QStringLiteral("TextOut"));
    ASSERT_FALSE(texts.isEmpty());
    // The Y of a text is its baseline, so 4 pixels of descent remain between 496 and the bottom of
    // the box.
    EXPECT_EQ(texts.back().Y, 500 - 4);

    // Clear() removes whatever this tag left in the model, so the dump shows the changed setting
    // alone: the inactive break is gone and the spacer between the words stays.
    rig.helper->Cmd(QStringLiteral("</wordwrap>"));
    rig.helper->Clear();
    rig.helper->Cmd(QStringLiteral("a b"));
    EXPECT_EQ(dump(*rig.helper), QStringLiteral("T'a ' S0 T'b'")); // chords still split words
}
