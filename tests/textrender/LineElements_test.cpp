#include "textrender/CanvasHelper.h"
#include "support/FakeCanvas.h"
#include "support/TestSupport.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// A 20-pixel font on the fake canvas: characters 10 wide, ascent 16, descent 4.
struct Rig {
    TFakeCanvas canvas;
    std::unique_ptr<TCanvasHelper> helper;
    explicit Rig(qint32 width = 100, qint32 height = 500, qint32 left = 0, qint32 top = 0)
    {
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        helper = std::make_unique<TCanvasHelper>(canvas);
        helper->SetBounds(left, top, width, height);
        canvas.ClearLog();
    }
    QStringList draw(const QString& cmd)
    {
        helper->Cmd(cmd);
        helper->Draw();
        return canvas.TextOuts();
    }
};

} // namespace

TEST(Layout, WrapsAtBreakOpportunities)
{
    const struct {
        const char* cmd;
        QStringList outs;
    } cases[] = {
        // Exactly the width at a break opportunity: wraps before the last word (≥).
        {"<wordwrap>aaaa bbbb cccc", {"0,16:aaaa ", "0,36:bbbb cccc"}},
        // Exactly the width at the paragraph's end (no opportunity after it): one line.
        {"<wordwrap>aaaaa bbbb", {"0,16:aaaaa bbbb"}},
        // Content past the width (>) wraps at the last opportunity.
        {"<wordwrap>aaaaaa bbbbb", {"0,16:aaaaaa ", "0,36:bbbbb"}},
        // A word wider than the box stays on its line.
        // (The renderer cuts it one character after the box edge.)
        {"<wordwrap>aaaaaaaaaaaaaaa b", {"0,16:aaaaaaaaaaa", "0,36:b"}},
        {"aaaaaaaaaaaa bbbb", {"0,16:aaaaaaaaaaa"}},
        // Wrapping at an explicit opportunity.
        {"aaaaaaa<wbr>bbbbbbb", {"0,16:aaaaaaa", "0,36:bbbbbbb"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.draw(QString::fromUtf8(c.cmd)), c.outs) << c.cmd;
    }
}

TEST(Layout, WrapPointsPersistAcrossPasses)
{
    Rig rig(100);
    rig.helper->Cmd(QStringLiteral("<wordwrap>aaaa bbbb cccc"));
    EXPECT_EQ(rig.helper->DrawSize(), QSize(90, 40));
    rig.helper->SetBounds(0, 0, 1000, 500); // wider now, but the earlier wrap stays
    EXPECT_EQ(rig.helper->DrawSize().height(), 40);
}

TEST(Layout, HeightsOfEmptyLinesAreDrawnAsMeasured)
{
    const struct {
        const char* cmd;
        qint32 height;
        QStringList outs;
    } cases[] = {
        {"a\n\nb", 60, {"0,16:a", "0,56:b"}},      // an empty paragraph is one "X" high
        {"<br>a", 40, {"0,36:a"}},                // a break that opens a line
        {"a<br>", 40, {"0,16:a"}},                // one that ends the paragraph
        {"a<br><br>b", 60, {"0,16:a", "0,56:b"}}, // two in a row
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.helper->Cmd(QString::fromUtf8(c.cmd));
        EXPECT_EQ(rig.helper->DrawSize().height(), c.height) << c.cmd;
        rig.helper->Cmd(QStringLiteral("<p>z")); // the next paragraph starts where the drawn ones end
        rig.helper->Draw();
        QStringList expected = c.outs;
        expected << QStringLiteral("0,%1:z").arg(c.height + 16);
        EXPECT_EQ(rig.canvas.TextOuts(), expected) << c.cmd;
    }
}

TEST(Layout, NothingToDrawHasNoHeight)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<b>\n</b>"));
    EXPECT_EQ(rig.helper->DrawSize().height(), 0);
}

TEST(Layout, Alignment)
{
    const struct {
        const char* cmd;
        const char* out;
    } cases[] = {
        {"abc", "0,16:abc"},
        {"<align:c>abc", "35,16:abc"},
        {"<align:r>abc", "70,16:abc"},
        {"<align:50>abc", "35,16:abc"},
        {"<align:25>abc", "18,16:abc"}, // Round(17.5) to even
        {"<align:rtl>abc", "70,16:abc"}, // mirrored by the renderer
    };
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.draw(QString::fromUtf8(c.cmd)), QStringList{QString::fromUtf8(c.out)}) << c.cmd;
    }
}

TEST(Layout, RightAlignedParagraphAfterALongOne)
{
    Rig rig(200);
    EXPECT_EQ(rig.draw(QStringLiteral("aaaaaaaaaaaaaaa\n<align:r>bb")),
              (QStringList{QStringLiteral("0,16:aaaaaaaaaaaaaaa"), QStringLiteral("180,36:bb")}));
    EXPECT_EQ(rig.helper->DrawSize().width(), 0); // cleared by Draw
}

TEST(Layout, CentringPoint)
{
    Rig rig(200);
    rig.helper->Cmd(QStringLiteral("<align:c>ab<@>cd"));
    EXPECT_EQ(rig.helper->DrawSize().width(), 60); // the part after "@" counts twice
    rig.helper->Draw();
    EXPECT_EQ(rig.canvas.TextOuts(), (QStringList{QStringLiteral("90,16:ab"), QStringLiteral("110,16:cd")}));
}

TEST(Layout, LineSpacing)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<linespacing:1.5>a<br>b<br>c"));
    EXPECT_EQ(rig.helper->DrawSize().height(), 90);
    rig.helper->Draw();
    EXPECT_EQ(rig.canvas.TextOuts(),
              (QStringList{QStringLiteral("0,16:a"), QStringLiteral("0,46:b"), QStringLiteral("0,76:c")}));
}

TEST(Layout, VerticalPlacement)
{
    const struct {
        const char* valign;
        qint32 y; // of the single line's text output
    } cases[] = {
        {"t", 10 + 16},
        {"m", 10 + (50 - 20) / 2 + 16},
        {"b", 10 + 50 - 20 + 16},
        {"100", 10 + 30 + 16},
    };
    for (const auto& c : cases) {
        Rig rig(100, 50, 0, 10);
        rig.helper->Cmd(QStringLiteral("<valign:%1>a").arg(QString::fromUtf8(c.valign)));
        rig.helper->Draw();
        EXPECT_EQ(rig.canvas.Calls.back().Y, c.y) << c.valign;
    }
    // Taller than the box: middle and bottom start above the top, custom never below 0.
    Rig tall(100, 10, 0, 0);
    tall.helper->Cmd(QStringLiteral("<valign:b>a<br>b"));
    tall.helper->Draw();
    EXPECT_EQ(tall.canvas.Calls.front().Y, 10 - 40 + 16);
    Rig custom(100, 10, 0, 0);
    custom.helper->Cmd(QStringLiteral("<valign:100>a<br>b"));
    custom.helper->Draw();
    EXPECT_EQ(custom.canvas.Calls.front().Y, 16);
    EXPECT_EQ(custom.canvas.Calls.front().TextAlign, TA_BOTTOM);
}

TEST(Layout, TabsPositionsAndSpacers)
{
    Rig rig(900);
    EXPECT_EQ(rig.draw(QStringLiteral("<tab>a\naaaaaaaaaa<tab>b\naaaaaaaaaaaaaaa\tc")),
              (QStringList{QStringLiteral("100,16:a"), QStringLiteral("0,36:aaaaaaaaaa"), QStringLiteral("200,36:b"),
                           QStringLiteral("0,56:aaaaaaaaaaaaaaa"), QStringLiteral("200,56:c")}));

    Rig pos(200, 100, 10, 0);
    EXPECT_EQ(pos.draw(QStringLiteral("<posx:50%>a<posx:150%>b<posx:5>c<incposx:7>d")),
              (QStringList{QStringLiteral("110,16:a"), QStringLiteral("310,16:b"), QStringLiteral("15,16:c"),
                           QStringLiteral("32,16:d")}));

    Rig down;
    EXPECT_EQ(down.helper->DrawSize().height(), 0);
    down.helper->Cmd(QStringLiteral("a<incposy:30>b"));
    EXPECT_EQ(down.helper->DrawSize().height(), 50);
}

TEST(Layout, TabAfterAWrapIsTheSameWhateverRanBefore)
{
    // Width 150: tab stops every 16 pixels. The second word wraps, so the tab starts from
    // the 100 pixels of "aaaaaaaaaa" on the second line and "b" stands at 112, also when the
    // text is drawn without a measuring pass before.
    const struct {
        const char* what;
        std::function<void(TCanvasHelper&)> before;
    } orders[] = {
        {"drawn directly", [](TCanvasHelper&) {}},
        {"after DrawSize", [](TCanvasHelper& h) { h.DrawSize(); }},
        {"after TryDraw", [](TCanvasHelper& h) { h.TryDraw(); }},
        {"after DrawRect", [](TCanvasHelper& h) { h.DrawRect(); }},
        {"after TryDraw twice", [](TCanvasHelper& h) { h.TryDraw(); h.TryDraw(); }},
    };
    for (const auto& order : orders) {
        Rig rig(150);
        rig.helper->Cmd(QStringLiteral("<wordwrap>aaaaaaaaaa aaaaaaaaaa<tab>b"));
        order.before(*rig.helper);
        rig.helper->Draw();
        EXPECT_EQ(rig.canvas.TextOuts(), (QStringList{QStringLiteral("0,16:aaaaaaaaaa "), QStringLiteral("0,36:aaaaaaaaaa"),
                                                      QStringLiteral("112,36:b")}))
            << order.what;
    }
}

TEST(Layout, HugeMarkupValuesSaturateInsteadOfWrapping)
{
    // The markup fuzzer's seeds of the same names: a percentage position in a box a million
    // pixels wide, and 2,100 advances of a million pixels. The sums pass 2^31; the text must
    // land far to the right, never wrap round to the left.
    const struct {
        const char* seed;
        qint32 atLeast;
    } cases[] = {
        {"overflow-posx.txt", 1000 + 1048576},
        {"overflow-incposx.txt", 1048576},
    };
    for (const auto& c : cases) {
        const QString markup = QString::fromUtf8(test::readFile(test::fixturePath(QStringLiteral("fuzz/markup/") + QLatin1String(c.seed))));
        ASSERT_FALSE(markup.isEmpty()) << c.seed;
        Rig rig(1000, 100);
        rig.helper->Cmd(markup);
        const QSize size = rig.helper->DrawSize();
        EXPECT_GE(size.width(), 0) << c.seed;
        rig.helper->Draw();
        const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
        ASSERT_EQ(outs.size(), 1) << c.seed;
        EXPECT_EQ(outs[0].Text, QStringLiteral("x")) << c.seed;
        EXPECT_GE(outs[0].X, c.atLeast) << c.seed;
    }
}

TEST(Layout, EffectsOfLaterParagraphsReachEarlierOnes)
{
    // All paragraphs are measured before any is drawn: the shadow of the last one is on
    // for the first.
    Rig rig;
    rig.helper->Cmd(QStringLiteral("a\n<shadow:clRed>b"));
    rig.helper->Draw();
    ASSERT_EQ(rig.canvas.Calls.size(), 4);
    EXPECT_EQ(rig.canvas.Calls[0].FontColor, clRed);
    EXPECT_EQ(rig.canvas.Calls[0].Text, QStringLiteral("a"));
}

TEST(Layout, StateIsRestoredAfterEachPass)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<b><h:-40><c:clRed><sub>a"));
    rig.helper->Draw();
    EXPECT_EQ(rig.canvas.Font().Height(), -20);
    EXPECT_EQ(rig.canvas.Font().Style(), 0);
    EXPECT_EQ(rig.canvas.Font().Color(), clBlack);
    EXPECT_FALSE(rig.helper->CanvasRender().SubScript());
}

TEST(Layout, ShadowAndWhitePassesKeepTheModel)
{
    Rig rig;
    rig.helper->Cmd(QStringLiteral("<wordwrap>ab cd"));
    rig.helper->DrawShadow(clGray);
    rig.helper->DrawAllWhite();
    rig.helper->Draw();
    const auto outs = rig.canvas.CallsOf(QStringLiteral("TextOut"));
    ASSERT_EQ(outs.size(), 3);
    EXPECT_EQ(outs[0].FontColor, clGray);
    EXPECT_EQ(outs[1].FontColor, clWhite);
    EXPECT_EQ(outs[2].FontColor, clBlack);
    EXPECT_EQ(outs[2].Text, QStringLiteral("ab cd"));
    EXPECT_EQ(rig.helper->CanvasRender().Flags(), 0);
    EXPECT_EQ(rig.helper->CanvasRender().TextOutShadowOnly(), clNone);
}

TEST(Layout, ParagraphListSetItemReplacesAndFreesTheOldParagraph)
{
    struct TrackedParagraph : TQKParagraph {
        TrackedParagraph(TCanvasRender* r, bool* freed) : TQKParagraph(r), Freed(freed) {}
        ~TrackedParagraph() override { *Freed = true; }
        bool* Freed;
    };
    TFakeCanvas canvas;
    TCanvasRenderGDI render(canvas);
    bool firstFreed = false, secondFreed = false, replacementFreed = false;
    {
        TQKParagraphList list;
        TQKParagraph* first = list.Add(std::make_unique<TrackedParagraph>(&render, &firstFreed));
        list.Add(std::make_unique<TrackedParagraph>(&render, &secondFreed));
        TQKParagraph* third = list.Add(std::make_unique<TQKParagraph>(&render));
        auto replacement = std::make_unique<TrackedParagraph>(&render, &replacementFreed);
        TQKParagraph* wanted = replacement.get();
        EXPECT_EQ(list.SetItem(1, std::move(replacement)), wanted);
        EXPECT_TRUE(secondFreed);
        EXPECT_FALSE(firstFreed);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.GetItem(0), first);
        EXPECT_EQ(list.GetItem(1), wanted);
        EXPECT_EQ(list.GetItem(2), third);
        EXPECT_FALSE(replacementFreed);
    }
    EXPECT_TRUE(firstFreed);
    EXPECT_TRUE(replacementFreed);
}

TEST(Layout, TabsCountFromTheLineStartWhateverTheChordsDid)
{
    // Box 900: tab stops every 100. Characters are 10 wide; "Asus4" is 57 wide with its
    // blank and its small 4, so "D" on "le" pushes "le" 37 to the right of "Hal", to 67.
    const struct {
        const char* cmd;
        QString x;
    } cases[] = {
        {"Halle<tab>x", QStringLiteral("100,16:x")},
        {"<chord:Asus4>Hal<-><chord:D>le<tab>x", QStringLiteral("100,36:x")},      // "le" ends at 87
        {"<chord:Asus4>Hal<-><chord:D>lelujah<tab>x", QStringLiteral("200,36:x")}, // ... at 137
        {"<chord:Asus4>Hal<-><chord:D>le<br>aaa<tab>x", QStringLiteral("100,76:x")},
    };
    for (const auto& c : cases) {
        Rig rig(900);
        const QStringList outs = rig.draw(QString::fromUtf8(c.cmd));
        ASSERT_FALSE(outs.isEmpty()) << c.cmd;
        EXPECT_EQ(outs.last(), c.x) << c.cmd << ": " << outs.join(QLatin1Char(' ')).toStdString();
    }
}

namespace {

// Every call the canvas logged with the state it was made in, one line each.
QStringList callLog(const TFakeCanvas& canvas)
{
    QStringList lines;
    for (const auto& c : canvas.Calls) {
        QStringList points;
        for (const QPoint& p : c.Points)
            points << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        lines << QStringList{c.Op,
                             QStringLiteral("%1,%2").arg(c.X).arg(c.Y),
                             c.Text,
                             points.join(QLatin1Char(' ')),
                             QStringLiteral("%1,%2,%3,%4").arg(c.Rect.Left).arg(c.Rect.Top).arg(c.Rect.Right).arg(c.Rect.Bottom),
                             QStringLiteral("path %1").arg(c.InPath),
                             QStringLiteral("font %1 %2 %3 %4").arg(c.FontColor, 0, 16).arg(c.FontHeight).arg(c.FontName).arg(c.FontStyle),
                             QStringLiteral("brush %1 %2").arg(c.BrushColor, 0, 16).arg(c.BrushClear),
                             QStringLiteral("pen %1 %2").arg(c.PenColor, 0, 16).arg(c.PenWidth),
                             QStringLiteral("align %1").arg(c.TextAlign)}
                     .join(QLatin1Char('|'));
    }
    return lines;
}

// Pieces of markup that change the renderer's state in every way the tags can, unbalanced
// closing tags and chord-font tags after the chords included.
const char* const markupPieces[] = {
    "ab", "c d ", "efg hi ", " ", "\n", "<b>", "</b>", "<i>", "</i>", "<u>", "<strike>", "</strike>",
    "<h:-30>", "<h:-8>", "</h>", "</h:-25>", "<s:8>", "<s:20>", "</s>", "</s:12>", "<sub>", "</sub>",
    "<super>", "</super>", "<c:clRed>", "<c:#00FF00>", "</c>", "</c:clBlue>", "<twmulti:1.5>", "</twmulti>",
    "<cleartype>", "</cleartype>", "<shadow>", "<shadow:clGray>", "<chordfonth:-30>", "<chordfonth:-10>",
    "<chordfonti>", "<chordfontb>", "</chordfontb>", "<chordfont:Mono>", "<font:Alpha>", "<font:Beta>",
    "</font>", "</font:Gamma>", "<o>", "<o:clRed>", "</o>", "<outlinewidth:2>", "<outlinewidth:-1>",
    "<bgcolor:clYellow>", "</bgcolor>", "<posx:40>", "<posy:30%>", "<bounds:10,5,250,200>",
    "<bounds:0,0,120,300>", "<frame:1,2>", "</frame>", "<shading:clAqua,3>", "</shading>",
    "<shadingminwidth:50>", "<uppercase>", "</uppercase>", "<darkmode>", "</darkmode>", "<chord:Asus4>",
    "<chord:D>", "<chord:E=7,2>", "<chord:C/G,-1>", "<chord:Am,X>", "<->", "<cst-x>", "<br>", "<wbr>", "<p>",
    "<tab>", "<incposx:15>", "<incposy:7>", "<wordwrap>", "</wordwrap>", "<align:c>", "<align:r>",
    "<align:rtl>", "<align:k>", "<align:30>", "<valign:m>", "<valign:b>", "<valign:40>", "<linespacing:1.5>",
    "<@>", "<&nbsp>", "<textstyle:bisu>", "</textstyle>",
};

QString randomMarkup(std::mt19937& random)
{
    constexpr size_t pieceCount = sizeof(markupPieces) / sizeof(markupPieces[0]);
    QString markup;
    for (quint32 n = 1 + random() % 24; n > 0; --n)
        markup += QString::fromUtf8(markupPieces[random() % pieceCount]);
    return markup;
}

// What drawing `markup` logs on a 300 × 200 box after `before` ran on the engine.
QStringList drawnAfter(const QString& markup, const std::function<void(TCanvasHelper&)>& before)
{
    Rig rig(300, 200);
    rig.helper->Cmd(markup);
    before(*rig.helper);
    rig.canvas.ClearLog();
    rig.helper->Draw();
    return callLog(rig.canvas);
}

} // namespace

TEST(Layout, EveryPassStartsFromTheSameState)
{
    // Unbalanced close tags pop what an earlier pass pushed; the drawing must not see it.
    {
        const QString markup = QStringLiteral("</h>a<s:8>b<h:-30>c");
        Rig fresh(300);
        EXPECT_EQ(fresh.draw(markup), (QStringList{"0,24:a", "10,24:b", "15,24:c"}));
        Rig measured(300);
        measured.helper->Cmd(markup);
        measured.helper->DrawSize();
        measured.helper->DrawSize();
        EXPECT_EQ(measured.draw(QString()), (QStringList{"0,24:a", "10,24:b", "15,24:c"}));
    }

    // Random markups (the same ones every run) draw alike fresh and after measuring passes.
    TQKGenericChord::SetHasLucidaSansUnicode([] { return false; });
    const struct {
        const char* what;
        std::function<void(TCanvasHelper&)> before;
    } orders[] = {
        {"after DrawSize", [](TCanvasHelper& h) { h.DrawSize(); }},
        {"after TryDraw and DrawRect", [](TCanvasHelper& h) {
             h.TryDraw();
             h.DrawRect();
         }},
    };
    std::mt19937 random(49);
    int differing = 0;
    for (int i = 0; i < 1500; ++i) {
        const QString markup = randomMarkup(random);
        const QStringList fresh = drawnAfter(markup, [](TCanvasHelper&) {});
        for (const auto& order : orders) {
            const QStringList again = drawnAfter(markup, order.before);
            if (again == fresh)
                continue;
            if (++differing <= 3) {
                qsizetype k = 0;
                while (k < fresh.size() && k < again.size() && fresh[k] == again[k])
                    ++k;
                ADD_FAILURE() << order.what << ": " << markup.toStdString() << "\n  fresh: "
                              << (k < fresh.size() ? fresh[k] : QStringLiteral("(end)")).toStdString()
                              << "\n  again: " << (k < again.size() ? again[k] : QStringLiteral("(end)")).toStdString();
            }
        }
    }
    TQKGenericChord::SetHasLucidaSansUnicode(nullptr);
    EXPECT_EQ(differing, 0);
}
