// Chords and chord spacers of the document model (LineElements.h): chord symbols drawn
// in the chord font above the text with raised digits, flat and natural signs and an
// optional bass colour; gaps that widen when chords would overlap.
#include "textrender/LineElements.h"

#include "platform/Rounding.h"

#include "foundation/DUtil.h"

#include <QFontDatabase>

#include <cmath>

namespace tunelog {

// Read in the TQKGenericChord constructor, so assigning another string affects chords built later
// and leaves existing ones as they are.
QString ChordReplaceM7 = QStringLiteral("maj7");
QString ChordReplaceM9 = QStringLiteral("maj9");

namespace {

const QString signFontName = QStringLiteral("Lucida Sans Unicode");
const QString freeTextPrefix = QStringLiteral("$$C=");

// A function-local static is built on first use, so a probe can be set during static
// initialisation without depending on the order of source files.
std::function<bool()>& lucidaProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Plus and minus count as digits, so in "C7+" both the 7 and the + are drawn small and raised.
bool isDigitChar(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// In chord text '<' stands for the flat sign and '=' for the natural sign; Draw makes the
// replacement.
bool isSignChar(QChar c)
{
    return c == QLatin1Char('<') || c == QLatin1Char('=');
}

} // namespace

// ---- TQKGenericChord ----------------------------------------------------------------------

TQKGenericChord::TQKGenericChord(TCanvasRender* ACanvasRender, const QString& Text)
    : TQKLineElement(TQKElementKind::GenericChord, ACanvasRender)
{
    // The markup is the symbol, a comma and a position. "Am7,3" gives position 3, a missing or
    // unreadable position gives 0, and 25 is clamped to 10. "X" in place of the number makes the
    // chord part of the text line.
    QString rest = Text;
    FText = FetchToken(rest, QLatin1Char(','));
    FText.replace(QLatin1String("M7"), ChordReplaceM7);
    FText.replace(QLatin1String("M9"), ChordReplaceM9);
    if (rest == QLatin1String("X"))
        FChordAsText = true;
    else
        FPosition = qint8(std::clamp<qint64>(MarkupInteger(rest), -1, 10));
}

void TQKGenericChord::SetHasLucidaSansUnicode(std::function<bool()> probe)
{
    // Passing an empty function removes the probe, and HasLucidaSansUnicode goes back to the font
    // database.
    lucidaProbe() = std::move(probe);
}

bool TQKGenericChord::HasLucidaSansUnicode()
{
    // A probe is asked again on each call, whereas the database answer below is looked up once and
    // kept for the life of the process.
    if (lucidaProbe())
        return lucidaProbe()();
    static const bool installed = QFontDatabase::families().contains(signFontName, Qt::CaseInsensitive);
    return installed;
}

qint32 TQKGenericChord::NaturalSignWidthFor(qint32 ascent)
{
    // The factors 0.7 and 0.37 and their rounding order match s and b in DrawNaturalSign, so
    // change both together. With ascent 20 the stem is 14, the bar 5, and the width 5 + 4 = 9.
    return RoundHalfEven(RoundHalfEven(ascent * 0.7) * 0.37) + 4;
}

qint32 TQKGenericChord::NaturalSignWidth() const
{
    return NaturalSignWidthFor(FAscent);
}

// Works in two fonts. The sideways offset comes from the text font current on entry, the symbol's
// own size from the chord font, so the offset has to be found before the font is switched.
void TQKGenericChord::Measure()
{
    TQKLineElement::Measure();
    TCanvasRender& r = *FCanvasRender;

    // Where the symbol sits relative to its place in the text (current text font).
    FLetterWidth = 0;
    if (FPosition == -1) {
        FLetterWidth = -r.TextWidth(QStringLiteral("X"));
    } else if (FPosition > 0 && FParagraphList) {
        // Looks ahead for the character the chord stands over. The next chord ends the search, and
        // empty texts and zero-width spacers are passed over; if nothing is found the offset stays
        // 0.
        for (qint32 i = FListElemIndex + 1; i < FParagraphList->Count(); ++i) {
            TQKLineElement* e = FParagraphList->GetItem(i);
            if (e->Kind() == TQKElementKind::GenericChord)
                break;
            if (e->Kind() == TQKElementKind::Text) {
                const QString& t = static_cast<TQKText*>(e)->Text();
                if (!t.isEmpty()) {
                    // Half the first letter's width: over a letter 12 wide the chord starts 6
                    // further right.
                    FLetterWidth = r.TextWidth(t.left(1)) / 2;
                    break;
                }
            } else if (e->Kind() == TQKElementKind::ChordSpacer) {
                auto* s = static_cast<TQKChordSpacer*>(e);
                const TQKChordSpacerType t = s->ChordSpacerType();
                if (t == cst_space || t == cst_minus || t == cst_X) {
                    FLetterWidth = r.TextWidth(t == cst_minus ? QStringLiteral("-") : QStringLiteral(" ")) / 2;
                    break;
                }
            }
        }
    }

    r.PushFont();
    r.Font().Assign(r.ChordFont());
    QString letters, digits, signs;
    // Free text is measured whole in the chord font, with no small digits or sign font, as Draw
    // prints it.
    if (StartsTextAnsi(freeTextPrefix, FText)) {
        letters = FText.mid(freeTextPrefix.size());
    } else {
        for (QChar c : FText) {
            if (isDigitChar(c))
                digits += c;
            else if (isSignChar(c))
                signs += c;
            else
                letters += c;
        }
    }
    // The blank is counted in the width but not printed by Draw. It keeps a gap between
    // neighbouring chords when TQKParagraph::Measure compares their ends.
    if (!letters.isEmpty())
        letters += QLatin1Char(' ');
    qint64 w = 0;
    if (!digits.isEmpty()) {
        // Height may be negative, hence the absolute value: a chord font of height -20 gives
        // digits of height 15. Draw derives digitHeight the same way.
        r.Font().SetHeight(RoundHalfEven(std::abs(r.ChordFont().Height()) * 0.75));
        w += r.TextWidth(digits);
        r.Font().Assign(r.ChordFont());
    }
    if (!signs.isEmpty()) {
        if (HasLucidaSansUnicode())
            r.Font().SetName(signFontName);
        w += r.TextWidth(signs);
        r.Font().Assign(r.ChordFont());
    }
    // The offset is part of the width. For position -1 it is negative and makes the chord reach
    // less far to the right.
    w += qint64(r.TextWidth(letters)) + FLetterWidth;
    FWidth = LayoutCoordinate(w);
    TLVTextMetric tm;
    // The chord font is back at full size here, so small digits do not lower the reported height.
    r.GetLVTextMetrics(tm);
    FHeight = tm.tmHeight;
    FAscent = tm.tmAscent;
    FDescent = tm.tmDescent;
    // The text font must be back in place, because the elements after this one are measured with
    // whatever font is current.
    r.PopFont();
}

void TQKGenericChord::Draw()
{
    TCanvasRender& r = *FCanvasRender;
    r.PushFont();
    r.Font().Assign(r.ChordFont());
    r.UpdateFont();
    const qint32 digitHeight = RoundHalfEven(std::abs(r.Font().Height()) * 0.75);
    qint32 x = LayoutCoordinate(qint64(r.FCurX) + FLetterWidth);
    const TQKParagraph* p = Paragraph();
    // FCurY is the baseline of the text line. An ordinary chord is lifted by one line height, so
    // baseline 100 and line height 20 put it at 80; a chord set as text stays on the baseline.
    const qint32 y = FChordAsText ? r.FCurY : LayoutCoordinate(qint64(r.FCurY) - (p ? p->MaxLineHeight() : 0));
    const auto advance = [&x](qint32 width) { x = LayoutCoordinate(qint64(x) + width); };

    auto drawIn = [&](const QString& text, const std::function<void()>& setFont) {
        r.PushFont();
        setFont();
        r.TextOut(x, y, text);
        // The width is taken before PopFont, while the font that drew the text is still selected.
        advance(r.TextWidth(text));
        r.PopFont();
    };

    if (StartsTextAnsi(freeTextPrefix, FText)) {
        const QString rest = FText.mid(freeTextPrefix.size());
        r.TextOut(x, y, rest);
        advance(r.TextWidth(rest));
    } else {
        // The font is looked up once per draw, and not at all for a symbol without signs.
        const bool signFont = FText.contains(QLatin1Char('<')) || FText.contains(QLatin1Char('='))
            ? HasLucidaSansUnicode()
            : false;
        for (QChar c : FText) {
            const QString s(c);
            // The colour stays on the font after the slash until the final PopFont, so the letters
            // of the bass note get it too. clDefault turns this off.
            if (r.ChordColorBass() != clDefault && c == QLatin1Char('/'))
                r.Font().SetColor(r.ChordColorBass()); // the bass part of a slash chord
            if (isDigitChar(c)) {
                r.PushFont();
                r.Font().SetHeight(digitHeight);
                // Digits are raised by a third of their own height: 15 high means 5 up.
                r.TextOut(x, y - digitHeight / 3, s);
                advance(r.TextWidth(s));
                r.PopFont();
            } else if (c == QLatin1Char('<')) {
                if (signFont)
                    drawIn(QString(QChar(0x266D)), [&] { r.Font().SetName(signFontName); });
                else {
                    r.TextOut(x, y, QStringLiteral("b"));
                    advance(r.TextWidth(QStringLiteral("b")));
                }
            } else if (c == QLatin1Char('=')) {
                if (signFont) {
                    drawIn(QString(QChar(0x266E)), [&] { r.Font().SetName(signFontName); });
                } else {
                    DrawNaturalSign(x, y);
                    advance(NaturalSignWidth());
                }
            } else {
                r.TextOut(x, y, s);
                advance(r.TextWidth(s));
            }
        }
    }
    // An ordinary chord leaves FCurX alone, so the text under it starts where it would without the
    // chord.
    if (FChordAsText)
        r.FCurX = x;
    r.PopFont();
    r.UpdateFont();
}

// Draws the sign as two bent lines: left stem with lower bar, then upper bar with right stem. Y is
// the baseline. With FAscent 20, s is 14, b is 5 and d is 2 (2.5 rounds to even), so the left stem
// runs from Y-18 to Y-4 and the right one from Y-11 to Y+3.
void TQKGenericChord::DrawNaturalSign(qint32 X, qint32 Y)
{
    TCanvasRender& r = *FCanvasRender;
    if (r.Height() == 0)
        return;
    // The stroke grows with the font: a "#" 14 wide gives 12 / 6 = 2. Small fonts still get one
    // pixel.
    qint32 p = RoundHalfEven(r.TextWidth(QStringLiteral("#")) * 0.85) / 6;
    if (p <= 1)
        p = 1;
    const qint32 s = RoundHalfEven(FAscent * 0.7);
    const qint32 b = RoundHalfEven(s * 0.37);
    const qint32 d = RoundHalfEven(b * 0.5);
    const qint32 t = Y - RoundHalfEven(FAscent * 0.9);
    const qint32 lx = X + p / 2 + 1;
    quint32 colour;
    if (r.Flags() & crf_AllWhite)
        colour = clWhite;
    else if (r.TextOutShadowOnly() != clNone)
        colour = r.TextOutShadowOnly();
    else // the chord's colour as its letters show it, mapped in dark mode as they are
        colour = ColorToRGB(r.TextColorFor(r.ChordFont().Color()));
    TPen& pen = r.Pen(); // stays selected afterwards
    pen.SetStyle(TPenStyle::Solid);
    pen.SetShape(TPenShape::GeometricMiterFlat);
    pen.SetWidth(p);
    pen.SetColor(colour);
    r.Polyline({QPoint(lx, t), QPoint(lx, t + s), QPoint(lx + b, t + s - d)});
    r.Polyline({QPoint(lx, t + s - b), QPoint(lx + b, t + s - d - b), QPoint(lx + b, t + s - d - b + s)});
}

// ---- TQKChordSpacer -----------------------------------------------------------------------

TQKChordSpacer::TQKChordSpacer(TCanvasRender* ACanvasRender, TQKChordSpacerType ChordSpacerType)
    : TQKLineElement(TQKElementKind::ChordSpacer, ACanvasRender)
{
    // Goes through SetType so that the character in FText matches the type.
    SetType(ChordSpacerType);
}

void TQKChordSpacer::SetType(TQKChordSpacerType type)
{
    FChordSpacerType = type;
    FText = type == cst_minus || type == cst_optionalMinus ? QLatin1Char('-') : QLatin1Char(' ');
}

void TQKChordSpacer::Measure()
{
    TQKLineElement::Measure();
    // An optional hyphen makes sense between parts of a word. With no text later in the paragraph
    // the type changes for good to cst_none, and a widened gap then stays blank.
    if (FChordSpacerType == cst_optionalMinus && FParagraphList) {
        bool textFollows = false;
        for (qint32 i = FListElemIndex + 1; i < FParagraphList->Count() && !textFollows; ++i)
            textFollows = FParagraphList->GetItem(i)->Kind() == TQKElementKind::Text;
        if (!textFollows)
            SetType(cst_none);
    }
    switch (FChordSpacerType) {
    case cst_space:
    case cst_X: FWidth = FCanvasRender->TextWidth(QStringLiteral(" ")); break;
    case cst_minus: FWidth = FCanvasRender->TextWidth(QStringLiteral("-")); break;
    // The remaining types take no room until TQKParagraph::Measure widens them to part two chords.
    default: FWidth = 0; break;
    }
}

void TQKChordSpacer::Draw()
{
    TCanvasRender& r = *FCanvasRender;
    if (FChordSpacerType == cst_optionalMinus && FParagraphList) {
        // Another spacer before the next text means the word does not continue directly, so the
        // hyphen is dropped. The width stays as measured.
        for (qint32 i = FListElemIndex + 1; i < FParagraphList->Count(); ++i) {
            const TQKElementKind k = FParagraphList->GetItem(i)->Kind();
            if (k == TQKElementKind::Text)
                break;
            if (k == TQKElementKind::ChordSpacer || k == TQKElementKind::Spacer) {
                SetType(cst_none);
                break;
            }
        }
    }
    if (FChordSpacerType != cst_X) {
        const QString s(FText);
        const qint32 cw = r.TextWidth(s);
        // A "-" 6 wide in a gap of 20 is drawn 7 to the right of the gap's start.
        if (cw < FWidth) // a widened gap shows its character in the middle
            r.TextOut(LayoutCoordinate(r.FCurX + (qint64(FWidth) - cw) / 2), r.FCurY, s);
    }
    r.FCurX = LayoutCoordinate(qint64(r.FCurX) + FWidth);
}

// ---- TQKParagraph.AddChordSpacer ----------------------------------------------------------

void TQKParagraph::AddChordSpacer(std::unique_ptr<TQKChordSpacer> ALineElement)
{
    if (ALineElement->ChordSpacerType() == cst_unknown) {
        TQKChordSpacerType t = FLastChordSpacerType;
        // Settles an unknown type by walking back over chords and line breaks. Text found there
        // gives an optional hyphen; reaching the start after passing a break gives cst_none;
        // another kind of element, or no break at all, repeats the previous spacer's type.
        for (qint32 i = FLineElementList.Count() - 1; i >= 0; --i) {
            const TQKElementKind k = FLineElementList.GetItem(i)->Kind();
            if (k == TQKElementKind::GenericChord)
                continue;
            if (k == TQKElementKind::Text) {
                t = cst_optionalMinus;
                break;
            }
            if (k == TQKElementKind::LineBreak) {
                t = cst_none;
                continue;
            }
            t = FLastChordSpacerType;
            break;
        }
        ALineElement->SetType(t);
    }
    // Read before the move, which leaves ALineElement empty.
    const TQKChordSpacerType added = ALineElement->ChordSpacerType();
    FLineElementList.Add(std::move(ALineElement));
    FLastChordSpacerType = added;
}

} // namespace tunelog
