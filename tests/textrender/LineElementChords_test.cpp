#include "textrender/CanvasHelper.h"
#include "support/FakeCanvas.h"

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCall;
using tunelog::test::TFakeCanvas;

namespace {

// A 20-pixel font on the fake canvas (characters 10 wide, ascent 16); the chord font is a
// copy of it. Digits of chords are drawn 15 high; a chord line sits 20 above the text.
struct Rig {
    TFakeCanvas canvas;
    std::unique_ptr<TCanvasHelper> helper;
    explicit Rig(bool signFont = false)
    {
        TQKGenericChord::SetHasLucidaSansUnicode([signFont] { return signFont; });
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        helper = std::make_unique<TCanvasHelper>(canvas);
        helper->SetBounds(0, 0, 1000, 500);
        canvas.ClearLog();
    }
    ~Rig()
    {
        helper->Clear();
        TQKGenericChord::SetHasLucidaSansUnicode(nullptr);
    }
    QStringList draw(const QString& cmd)
    {
        helper->Cmd(cmd);
        helper->Draw();
        return canvas.TextOuts();
    }
};

} // namespace

TEST(Chords, ConstructionAndReplacements)
{
    TFakeCanvas canvas;
    TCanvasRenderGDI render(canvas);
    const struct {
        const char* param;
        const char* text;
        qint32 position;
        bool asText;
    } cases[] = {
        {"CM7", "Cmaj7", 0, false}, {"DM9,2", "Dmaj9", 2, false}, {"Am,X", "Am", 0, true},
        {"G,-1", "G", -1, false},   {"G,-5", "G", -1, false},    {"G,99", "G", 10, false},
        {"G,x", "G", 0, false},     {"cm7", "cm7", 0, false},
    };
    for (const auto& c : cases) {
        TQKGenericChord chord(&render, QString::fromUtf8(c.param));
        EXPECT_EQ(chord.Text(), QString::fromUtf8(c.text)) << c.param;
        EXPECT_EQ(chord.Position(), c.position) << c.param;
        EXPECT_EQ(chord.ChordAsText(), c.asText) << c.param;
    }
}

TEST(Chords, LettersThenRaisedSmallDigits)
{
    Rig rig;
    EXPECT_EQ(rig.draw(QStringLiteral("<chord:CM7>text")),
              (QStringList{"0,16:C", "10,16:m", "20,16:a", "30,16:j", "40,11:7", "0,36:text"}));
    const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
    EXPECT_EQ(outs[4].FontHeight, 15);
    EXPECT_EQ(outs[3].FontHeight, -20);
}

TEST(Chords, FlatAndNaturalSigns)
{
    {
        Rig rig(true);
        rig.draw(QStringLiteral("<chord:B<>x"));
        const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
        ASSERT_GE(outs.size(), 2);
        EXPECT_EQ(outs[1].Text, QString(QChar(0x266D)));
        EXPECT_EQ(outs[1].FontName, QStringLiteral("Lucida Sans Unicode"));
        EXPECT_NE(outs[2].FontName, QStringLiteral("Lucida Sans Unicode")); // the text font is back
    }
    {
        Rig rig(false);
        EXPECT_EQ(rig.draw(QStringLiteral("<chord:B<>x")), (QStringList{"0,16:B", "10,16:b", "0,36:x"}));
    }
    {
        Rig rig(true);
        rig.draw(QStringLiteral("<chord:E=>x"));
        EXPECT_EQ(rig.canvas.CallsOf(QStringLiteral("TextOut"))[1].Text, QString(QChar(0x266E)));
        EXPECT_TRUE(rig.canvas.CallsOf(QStringLiteral("Polyline")).isEmpty());
    }
    {
        // Without the sign font: two polylines, stems 0.7 of the ascent, the next character
        // NaturalSignWidth later.
        Rig rig(false);
        rig.draw(QStringLiteral("<chord:E=7>x"));
        const auto lines = rig.canvas.CallsOf(QStringLiteral("Polyline"));
        ASSERT_EQ(lines.size(), 2);
        const qint32 t = 16 - 14; // y − Round(0.9 × ascent)
        EXPECT_EQ(lines[0].Points, (QList<QPoint>{{11, t}, {11, t + 11}, {15, t + 9}}));
        EXPECT_EQ(lines[1].Points, (QList<QPoint>{{11, t + 7}, {15, t + 5}, {15, t + 16}}));
        EXPECT_EQ(lines[0].PenWidth, 1);
        EXPECT_EQ(TQKGenericChord::NaturalSignWidthFor(16), 8);
        const auto outs = rig.canvas.TextOuts();
        EXPECT_EQ(outs[1], QStringLiteral("18,11:7"));
    }
}

TEST(Chords, BassColourOfSlashChords)
{
    {
        Rig rig;
        rig.helper->SetChordColorBass(clRed);
        rig.draw(QStringLiteral("<chord:C/G>x"));
        const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
        ASSERT_EQ(outs.size(), 4);
        EXPECT_EQ(outs[0].FontColor, clBlack);
        EXPECT_EQ(outs[1].FontColor, clRed);
        EXPECT_EQ(outs[2].FontColor, clRed);
        EXPECT_EQ(outs[3].FontColor, clBlack); // the text below
    }
    {
        Rig rig;
        rig.draw(QStringLiteral("<chord:C/G>x"));
        for (const TFakeCall& c : rig.canvas.CallsOf(QStringLiteral("TextOut")))
            EXPECT_EQ(c.FontColor, clBlack);
    }
}

TEST(Chords, FreeTextIsDrawnLiterally)
{
    Rig rig;
    EXPECT_EQ(rig.draw(QStringLiteral("<chord:$$c=N.C. 7<>x")), (QStringList{"0,16:N.C. 7<", "0,36:x"}));
}

TEST(Chords, PositionXAndMinusOne)
{
    Rig rig;
    // As text: on the baseline, pushing the text after it to the right; no chord line.
    EXPECT_EQ(rig.draw(QStringLiteral("<chord:Am,X>text")), (QStringList{"0,16:A", "10,16:m", "20,16:text"}));
    Rig left;
    EXPECT_EQ(left.draw(QStringLiteral("ab <chord:D,-1>cd")), (QStringList{"0,36:ab ", "20,16:D", "30,36:cd"}));
    Rig half; // position 1: half a letter to the right
    EXPECT_EQ(half.draw(QStringLiteral("<chord:D,1>cd")), (QStringList{"5,16:D", "0,36:cd"}));
}

TEST(Chords, OverlappingChordsWidenTheGap)
{
    {
        // Inside a word: a hyphen centred in the widened gap.
        Rig rig;
        EXPECT_EQ(rig.draw(QStringLiteral("<chord:Asus4>Hal<-><chord:D>le")),
                  (QStringList{"0,16:A", "10,16:s", "20,16:u", "30,16:s", "40,11:4", "0,36:Hal", "43,36:-", "67,16:D",
                               "67,36:le"}));
    }
    {
        // Between words: a blank.
        Rig rig;
        const QStringList outs = rig.draw(QStringLiteral("<chord:Asus4>Hal <chord:D>le"));
        EXPECT_TRUE(outs.contains(QStringLiteral("48,36: "))) << outs.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(outs.contains(QStringLiteral("67,36:le"))) << outs.join(QLatin1Char('|')).toStdString();
    }
    {
        // With word wrap too: the word's trailing blank ends it (no empty word follows that
        // would make the chord's gap a hyphen), so the gap shows a blank.
        Rig rig;
        EXPECT_EQ(rig.draw(QStringLiteral("<wordwrap><chord:Asus4>Hal <chord:D>le")),
                  (QStringList{"0,16:A", "10,16:s", "20,16:u", "30,16:s", "40,11:4", "0,36:Hal ", "48,36: ", "67,16:D",
                               "67,36:le"}));
    }
    {
        // Chords that do not overlap leave the words together.
        Rig rig;
        EXPECT_EQ(rig.draw(QStringLiteral("<chord:A>Hallo <chord:D>Welt")),
                  (QStringList{"0,16:A", "0,36:Hallo ", "60,16:D", "60,36:Welt"}));
    }
}

TEST(Chords, OptionalHyphenWithoutTextAfterIt)
{
    // The gap still widens for the chord, but shows a blank, never a hyphen.
    Rig rig;
    EXPECT_EQ(rig.draw(QStringLiteral("<chord:Asus4>Hal<-><chord:D>")),
              (QStringList{"0,16:A", "10,16:s", "20,16:u", "30,16:s", "40,11:4", "0,36:Hal", "43,36: ", "67,16:D"}));
}

TEST(Chords, SpacerTypesSettleFromWhatPrecedes)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<chord:A>x<chord:B><br><chord:C><cst-x><chord:D>"));
    QStringList types;
    const TQKLineElementList& els = rig.helper->Paragraphs().First()->Elements();
    for (qint32 i = 0; i < els.Count(); ++i)
        if (els.GetItem(i)->Kind() == TQKElementKind::ChordSpacer)
            types << QString::number(static_cast<const TQKChordSpacer*>(els.GetItem(i))->ChordSpacerType());
    // At the start: the type added before (none); after a word: optional hyphen; a break
    // is passed over on the way back to the word; a "cst-x" already stands before D.
    EXPECT_EQ(types, (QStringList{"0", "3", "3", "4"}));
    rig.helper->Clear();
}

TEST(Chords, NaturalSignDrawnWithLinesShowsInTheChordsColour)
{
    // Without the sign font "=" is drawn with lines: in the colour the chord's letters show,
    // also where dark mode maps the letters' colour.
    const struct {
        const char* what;
        const char* cmd;
        quint32 colour;
    } cases[] = {
        {"plain", "<chord:E=>x", clBlack},
        {"dark mode on a clear brush", "<darkmode><chord:E=>x", 0xE9E9E9},
        {"dark mode on a white background", "<darkmode><bgcolor:clWhite><chord:E=>x", clBlack},
        {"dark mode, a coloured chord font", "<darkmode><chord:E=>x", 0xFF983C},
    };
    for (const auto& c : cases) {
        Rig rig(false);
        if (c.colour == 0xFF983C)
            rig.helper->GetChordFont().SetColor(clBlue);
        rig.draw(QString::fromUtf8(c.cmd));
        const auto letters = rig.canvas.CallsOf(QStringLiteral("TextOut"));
        const auto lines = rig.canvas.CallsOf(QStringLiteral("Polyline"));
        ASSERT_FALSE(letters.isEmpty()) << c.what;
        ASSERT_EQ(lines.size(), 2) << c.what;
        EXPECT_EQ(letters[0].Text, QStringLiteral("E")) << c.what;
        EXPECT_EQ(letters[0].FontColor, c.colour) << c.what;
        for (const TFakeCall& line : lines)
            EXPECT_EQ(line.PenColor, c.colour) << c.what;
    }
}
