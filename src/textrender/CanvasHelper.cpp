/*
 * Turns marked-up text into a list of paragraphs, lays them out in the renderer's box and draws
 * them. Cmd splits the input into text runs, line ends and tags; HandleText and HandleTag append
 * elements to the last paragraph or change settings held by the helper, such as wrapping and
 * vertical alignment. DoDraw measures the paragraphs, picks the starting height and optionally
 * draws, and the public drawing and measuring calls wrap it. Draw empties the list afterwards
 * while the other passes keep it, so a shadow pass has to come before Draw.
 */
#include "textrender/CanvasHelper.h"

#include "platform/Rounding.h"

#include "foundation/DUtil.h"

#include <QLocale>

#include <cmath>
#include <exception>

namespace tunelog {

namespace {

QString lower(const QString& s)
{
    return QLocale().toLower(s);
}

// The match is exact, so s has to be lowered by the caller first, as HandleTag does.
bool oneOf(const QString& s, std::initializer_list<const char*> values)
{
    for (const char* v : values)
        if (s == QLatin1String(v))
            return true;
    return false;
}

// Runs `undo` when the scope ends, also when it ends by an exception.
template <typename F>
struct Finally {
    F undo;
    // Destructors are noexcept by default, so an exception leaving undo would end the program.
    ~Finally() { undo(); }
};
// Lets Finally{[...]{...}} take the lambda's type, which C++17 cannot deduce for an aggregate by
// itself.
template <typename F>
Finally(F) -> Finally<F>;

} // namespace

TCanvasHelper::TCanvasHelper(TCanvas& ACanvas) : FCanvasRender(std::make_unique<TCanvasRenderGDI>(ACanvas))
{
}

TCanvasHelper::TCanvasHelper(std::unique_ptr<TCanvasRender> ACanvasRender) : FCanvasRender(std::move(ACanvasRender))
{
}

// The canvas must still exist here, since pending paragraphs are drawn now. The paragraph list is
// declared after the renderer and so destroyed before it, while the renderer its elements point to
// is still alive.
TCanvasHelper::~TCanvasHelper()
{
    if (FParagraphList.Count() == 0)
        return;
    // An exception that left the destructor would terminate the program, so both handlers end it
    // here.
    try {
        Draw();
    } catch (const std::exception& e) {
        qCWarning(lcTunelogDebug) << "Drawing marked-up text failed:" << e.what();
    } catch (...) {
        qCWarning(lcTunelogDebug) << "Drawing marked-up text failed";
    }
}

ICanvasHelperPtr CreateCanvasHelper(TCanvas& ACanvas)
{
    return std::make_shared<TCanvasHelper>(ACanvas);
}

TQKParagraph* TCanvasHelper::NewParagraph()
{
    auto p = std::make_unique<TQKParagraph>(FCanvasRender.get());
    // Alignment and line spacing carry over, so an align tag stays in force for later paragraphs
    // until another one replaces it. The first paragraph, also the first after Clear, has no
    // predecessor and starts with the defaults.
    if (const TQKParagraph* last = FParagraphList.Last()) {
        p->SetAlign(last->Align());
        p->SetLineSpacing(last->LineSpacing());
    }
    return FParagraphList.Add(std::move(p));
}

// Creates the first paragraph on demand, so callers can add to the result without a null check.
TQKParagraph* TCanvasHelper::LastParagraph()
{
    return FParagraphList.Count() > 0 ? FParagraphList.Last() : NewParagraph();
}

void TCanvasHelper::SetWordWrap(bool Value)
{
    // Goes through the markup, so the change takes its place in the input: text already given
    // keeps the way it was split.
    Cmd(Value ? QStringLiteral("<wordwrap>") : QStringLiteral("</wordwrap>"));
}

void TCanvasHelper::SetOutLine(quint32 Value)
{
    // The colour is written as a decimal number: 255 becomes "<o:255>". The tag ends up as an
    // element of the paragraph, so it acts on the text added after it.
    Cmd(Value == clNone ? QStringLiteral("</o>") : QStringLiteral("<o:%1>").arg(Value));
}

void TCanvasHelper::Cmd(const QString& Cmd)
{
    QString cmd = Cmd;
    if (cmd.contains(QLatin1Char('\t')))
        cmd.replace(QLatin1Char('\t'), QLatin1String("<tab>"));
    // Without the carriage returns, a "\r\n" pair starts one new paragraph, through its "\n".
    cmd.remove(QLatin1Char('\r'));
    // This runs for an empty command too, which therefore leaves one empty paragraph behind.
    if (FParagraphList.Count() == 0)
        NewParagraph();
    qsizetype pos = 0;
    const qsizetype n = cmd.size();
    while (pos < n) {
        const QChar c = cmd[pos];
        if (c == QLatin1Char('\n')) {
            NewParagraph();
            ++pos;
        } else if (c == QLatin1Char('<')) {
            // The tag text runs to the next ">", or to the end when there is none.
            const qsizetype close = cmd.indexOf(QLatin1Char('>'), pos + 1);
            // For "<b>hi" close is 2, the tag text is "b" and reading goes on at 3. For an
            // unclosed "<b" end is 2, the tag is again "b" and the loop ends. A line end inside
            // the brackets belongs to the tag and starts no paragraph.
            const qsizetype end = close < 0 ? n : close;
            HandleTag(cmd.mid(pos + 1, end - pos - 1));
            pos = close < 0 ? n : close + 1;
        } else {
            // The character at pos is neither "<" nor a line end, so the run holds at least one
            // character and the loop moves on.
            qsizetype end = pos;
            while (end < n && cmd[end] != QLatin1Char('<') && cmd[end] != QLatin1Char('\n'))
                ++end;
            HandleText(cmd.mid(pos, end - pos));
            pos = end;
        }
    }
}

void TCanvasHelper::HandleText(const QString& Text)
{
    TQKParagraph* p = LastParagraph();
    TCanvasRender* r = FCanvasRender.get();
    // Without wrapping or chords nothing has to happen between words, so the run stays one
    // element.
    if (!FWordWrap && !FHasChords) {
        p->Add(std::make_unique<TQKText>(r, Text));
        return;
    }
    // Words carry their trailing blanks; leading blanks form a word of their own.
    qsizetype pos = 0;
    const qsizetype n = Text.size();
    while (pos < n) {
        const qsizetype blank = Text.indexOf(QLatin1Char(' '), pos);
        // The last word gets no spacer and no break, because the next run may continue it: in
        // "foo<b>bar" no wrap point is added between the two halves.
        if (blank < 0) {
            p->Add(std::make_unique<TQKText>(r, Text.mid(pos)));
            return;
        }
        // All blanks after the word are taken in: "ab  cd" gives "ab  " and then "cd", and " ab"
        // gives " " and then "ab".
        qsizetype end = blank;
        while (end < n && Text[end] == QLatin1Char(' '))
            ++end;
        p->Add(std::make_unique<TQKText>(r, Text.mid(pos, end - pos)));
        p->AddChordSpacer(std::make_unique<TQKChordSpacer>(r, cst_none));
        if (FWordWrap)
            p->Add(std::make_unique<TQKLineBreak>(lbs_WordWrap));
        pos = end;
    }
}

void TCanvasHelper::HandleTag(const QString& FormatString)
{
    TCanvasRender* r = FCanvasRender.get();
    QString rest = FormatString;
    const QString name = lower(FetchToken(rest, QLatin1Char(':')));
    // params keeps its case for tags that pass it on whole, such as chord and img; p1 is the
    // lowered first parameter, used for keywords.
    const QString params = rest;
    const QString p1 = lower(CopyUntil(params, QLatin1Char(',')));
    TQKParagraph* p = LastParagraph();

    auto formatting = [&](const QString& tag) { p->Add(std::make_unique<TQKFormatting>(r, tag)); };
    // The letters of "textstyle" and its variants.
    auto textStyle = [&](bool styles, bool allLetters) {
        // For the letters "cbs", textstyle centres the paragraph and adds the b and shadow
        // formatting, textstylens leaves out the shadow, and textstylealignonly just centres.
        for (QChar c : p1) {
            switch (c.unicode()) {
            case 'a': p->SetAlign(paRTL); break;
            case 'c':
            case 'e': p->SetAlign(paCenter); break;
            case 'l': p->SetAlign(paLeft); break;
            case 'r': p->SetAlign(paRight); break;
            case 'p':
                if (styles)
                    p->Add(std::make_unique<TQKFormatting>(r, TQKFormatting::fa_UpperCase, 0));
                break;
            case 'b':
            case 'i':
            case 'u':
                if (styles)
                    formatting(QString(c));
                break;
            case 's':
                if (allLetters)
                    formatting(QStringLiteral("shadow"));
                break;
            default:
                if (allLetters)
                    formatting(QString(c));
                break;
            }
        }
    };

    if (name == QLatin1String("valign")) {
        if (oneOf(p1, {"t", "top"}))
            FVAlign = vaTop;
        else if (oneOf(p1, {"m", "middle", "c"}))
            FVAlign = vaMiddle;
        else if (oneOf(p1, {"b", "bottom"}))
            FVAlign = vaBottom;
        else if (IsValidInteger(p1)) {
            FVAlign = vaCustom;
            // The number is a percentage kept within 0 to 100: 25 gives 0.25 and 150 gives 1.0. A
            // parameter that is neither a keyword nor an integer leaves the alignment as it was.
            FVAlignCustom = float(std::clamp<qint64>(MarkupInteger(p1), 0, 100)) / 100;
        }
    } else if (name == QLatin1String("align")) {
        if (oneOf(p1, {"l", "left"}))
            p->SetAlign(paLeft);
        else if (oneOf(p1, {"e", "c", "center"}))
            p->SetAlign(paCenter);
        else if (oneOf(p1, {"r", "right"}))
            p->SetAlign(paRight);
        else if (oneOf(p1, {"a", "rtl"}))
            p->SetAlign(paRTL);
        else if (oneOf(p1, {"k", "keep"}))
            p->SetKeepAlign(true);
        else if (IsValidInteger(p1)) {
            p->SetAlign(paCustom);
            p->SetAlignCustom(float(std::clamp<qint64>(MarkupInteger(p1), 0, 100)) / 100);
        }
    } else if (name == QLatin1String("textstyle")) {
        textStyle(true, true);
    } else if (name == QLatin1String("textstylens")) {
        textStyle(true, false);
    } else if (name == QLatin1String("textstylealignonly")) {
        textStyle(false, false);
    } else if (name == QLatin1String("/textstyle")) {
        // Calls back into the parser, so each closing tag is handled by itself. An alignment set
        // by textstyle stays.
        Cmd(QStringLiteral("</b></i></u></uppercase>"));
    } else if (name == QLatin1String("linespacing")) {
        p->SetLineSpacing(float(std::clamp(StrToFloatTolerant(params, 1.0), -100.0, 100.0)));
    } else if (name == QLatin1String("wordwrap")) {
        FWordWrap = true;
    } else if (name == QLatin1String("/wordwrap")) {
        FWordWrap = false;
    } else if (name == QLatin1String("chord")) {
        // Set at the first chord tag, so from here on HandleText splits text into words even
        // without wrapping. Clear does not reset it.
        FHasChords = true;
        bool hasSpacer = false;
        const TQKLineElementList& list = p->Elements();
        // Looks back for a spacer since the previous chord or line break, so that each chord has
        // one before it. In "<chord:C>foo <chord:G>" the second chord finds the spacer given after
        // "foo "; in "<chord:C>foo<chord:G>" the search stops at the first chord and a cst_unknown
        // spacer is added.
        for (qint32 i = list.Count() - 1; i >= 0; --i) {
            const TQKElementKind k = list.GetItem(i)->Kind();
            if (k == TQKElementKind::GenericChord || k == TQKElementKind::LineBreak)
                break;
            if (k == TQKElementKind::ChordSpacer) {
                hasSpacer = true;
                break;
            }
        }
        if (!hasSpacer)
            p->AddChordSpacer(std::make_unique<TQKChordSpacer>(r, cst_unknown));
        p->Add(std::make_unique<TQKGenericChord>(r, params));
    } else if (oneOf(name, {"incposx", "incposy", "tab"})) {
        // The element gets the whole tag text, since the three tags share one class and differ by
        // name.
        p->Add(std::make_unique<TQKSpacer>(r, FormatString));
    } else if (name == QLatin1String("-")) {
        p->AddChordSpacer(std::make_unique<TQKChordSpacer>(r, cst_optionalMinus));
    } else if (name == QLatin1String("cst-x")) {
        p->AddChordSpacer(std::make_unique<TQKChordSpacer>(r, cst_X));
    } else if (name == QLatin1String("p")) {
        NewParagraph();
    } else if (name == QLatin1String("br")) {
        p->Add(std::make_unique<TQKLineBreak>(lbs_Newline));
    } else if (name == QLatin1String("wbr")) {
        p->Add(std::make_unique<TQKLineBreak>(lbs_WordWrap));
    } else if (name == QLatin1String("@")) {
        p->Add(std::make_unique<TQKSpecialCenter>(r, FormatString));
    } else if (name == QLatin1String("&gt")) {
        // Handed straight to HandleText, because Cmd would read a bare "<" as the start of a tag.
        HandleText(QStringLiteral(">"));
    } else if (name == QLatin1String("&lt")) {
        HandleText(QStringLiteral("<"));
    } else if (name == QLatin1String("&at")) {
        HandleText(QStringLiteral("@"));
    } else if (name == QLatin1String("&nbsp")) {
        // Added directly and not through HandleText, so no spacer and no wrap point follows this
        // blank.
        p->Add(std::make_unique<TQKText>(r, QStringLiteral(" ")));
    } else if (name == QLatin1String("img")) {
        p->Add(std::make_unique<TQKImage>(r, params));
    } else {
        // Passed on with its original case and its parameters, which the formatting element reads
        // itself.
        formatting(FormatString);
    }
}

void TCanvasHelper::NewLineIfNotEmpty()
{
    if (const TQKParagraph* last = FParagraphList.Last(); last && last->ContainsText())
        NewParagraph();
}

void TCanvasHelper::SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight)
{
    FCanvasRender->SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCanvasHelper::SetBounds(const TRect& Rect)
{
    SetBounds(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

void TCanvasHelper::DoDraw(bool ADraw)
{
    TCanvasRender& r = *FCanvasRender;
    FDrawHeight = 0;
    FDrawWidth = 0;
    r.FLastParagraphStart = 0;
    bool anyText = false;
    for (qint32 i = 0; i < FParagraphList.Count() && !anyText; ++i)
        anyText = FParagraphList.GetItem(i)->ContainsText();

    // Declared before the guard below, so it is destroyed after the guard has used it.
    TCanvasStateStorage storage;
    r.SetTextAlign(FVAlign == vaMiddle || FVAlign == vaCustom ? TA_BOTTOM : TA_BASELINE);
    storage.Store(r);
    // Every measuring round and the drawing start from the state the renderer had before the
    // pass, and the pass leaves it so: what the markup changed (an unbalanced close tag that
    // pops what an earlier pass pushed, a late chord-font or bounds tag) never reaches the
    // next pass, so a text draws the same whether or not it was measured before.
    const TCanvasRender::TLayoutState before = r.SaveLayoutState();
    Finally restore{[&] {
        storage.Recall();
        r.RestoreLayoutState(before);
    }};

    // Wrapping activates breaks for good; widths that depend on where a line starts (tabs,
    // the chord rule) are only right once the breaks before them are active. So a pass that
    // activated breaks is measured again, and a text lays out the same whether or not a
    // measuring pass (DrawSize, TryDraw, DrawRect) ran before.
    qint64 sum = 0;
    qint32 w = 0;
    // A break that was activated stays so, and the number of breaks is finite, so a round without
    // a new one comes and ends the loop.
    for (bool again = true; again;) {
        again = false;
        sum = 0;
        w = 0;
        storage.Recall();
        r.RestoreLayoutState(before);
        r.FLastParagraphStart = 0;
        for (qint32 i = 0; i < FParagraphList.Count(); ++i) {
            TQKParagraph* p = FParagraphList.GetItem(i);
            p->Measure();
            sum = LayoutCoordinate(sum + p->ParagraphHeight());
            w = std::max(w, p->ParagraphWidth());
            again |= p->BreaksActivated();
        }
    }
    const qint32 h = LayoutCoordinate(sum);
    // Drawing starts with the font and the stacks of the start; what the measuring set and no
    // snapshot covers (shadow, chord font, box) is in force from its first element on.
    storage.Recall();
    r.RestoreFontStacks(before);
    // Read after measuring, since a bounds tag may have changed the box. The guard puts the
    // renderer's old box back at the end, so TryDraw has to compare with these copies.
    FLayoutWidth = r.Width();
    FLayoutHeight = r.Height();

    // With top 10, height 100 and a text 40 high, drawing starts at 10 for top, 40 for middle, 70
    // for bottom and 25 for custom at 0.25. A text higher than the box starts above it for middle
    // and bottom; custom does not go below coordinate 0.
    switch (FVAlign) {
    case vaTop: r.FCurY = r.Top(); break;
    case vaMiddle: r.FCurY = LayoutCoordinate(r.Top() + (qint64(r.Height()) - h) / 2); break;
    case vaBottom: r.FCurY = LayoutCoordinate(qint64(r.Top()) + r.Height() - h); break;
    case vaCustom:
        r.FCurY = LayoutCoordinate(r.Top() + qint64(RoundHalfEven((double(r.Height()) - h) * double(FVAlignCustom))));
        if (r.FCurY < 0)
            r.FCurY = 0;
        break;
    }
    if (ADraw)
        for (qint32 i = 0; i < FParagraphList.Count(); ++i)
            FParagraphList.GetItem(i)->Draw();

    // Without any text the height counts as 0, even if empty paragraphs measured more; the width
    // is kept.
    FDrawHeight = anyText ? h : 0;
    FDrawWidth = w;
}

void TCanvasHelper::Draw()
{
    // The list is emptied even if drawing throws, so the destructor does not try the same
    // paragraphs again.
    Finally clear{[this] { Clear(); }};
    DoDraw(true);
}

bool TCanvasHelper::TryDraw()
{
    DoDraw(false);
    // Both comparisons are strict: a text 100 wide in a box 100 wide counts as not fitting.
    return FDrawHeight < FLayoutHeight && FDrawWidth < FLayoutWidth;
}

TRect TCanvasHelper::DrawRect()
{
    DoDraw(false);
    return TRect{0, 0, FDrawWidth, FDrawHeight};
}

QSize TCanvasHelper::DrawSize()
{
    DoDraw(false);
    return QSize(FDrawWidth, FDrawHeight);
}

void TCanvasHelper::DrawShadow(quint32 ShadowColor)
{
    TCanvasRender& r = *FCanvasRender;
    // TextOut overwrites the font colour during a shadow pass, so the font is saved around it.
    // DoDraw undoes its own changes first, which leaves this entry on top for PopFont.
    r.PushFont();
    Finally restore{[&r] {
        r.SetTextOutShadowOnly(clNone);
        r.PopFont();
    }};
    r.SetTextOutShadowOnly(ShadowColor);
    DoDraw(true);
}

void TCanvasHelper::DrawAllWhite()
{
    TCanvasRender& r = *FCanvasRender;
    r.PushFont();
    Finally restore{[&r] {
        r.SetFlags(r.Flags() & ~crf_AllWhite);
        r.PopFont();
    }};
    // The paragraphs stay in the list, so without a Clear they are drawn again by the next Draw or
    // by the destructor.
    r.SetFlags(r.Flags() | crf_AllWhite);
    DoDraw(true);
}

// clNone ends the current colour instead of setting one.
void TCanvasHelper::Tag_C(quint32 AColor)
{
    LastParagraph()->Add(std::make_unique<TQKFormatting>(
        FCanvasRender.get(), AColor == clNone ? TQKFormatting::fa_ColorOff : TQKFormatting::fa_Color, AColor));
}

// A height of -1 ends the current height instead of setting one.
void TCanvasHelper::Tag_H(qint32 AHeight)
{
    LastParagraph()->Add(std::make_unique<TQKFormatting>(
        FCanvasRender.get(), AHeight == -1 ? TQKFormatting::fa_HeightOff : TQKFormatting::fa_Height, AHeight));
}

void TCanvasHelper::Tag_UnboundText(qint32 x, qint32 y, const QString& AText)
{
    // The text goes into the element without passing through Cmd, so angle brackets are not parsed
    // here and no words are split.
    LastParagraph()->Add(std::make_unique<TQKUnboundText>(FCanvasRender.get(), AText, x, y));
}

} // namespace tunelog
