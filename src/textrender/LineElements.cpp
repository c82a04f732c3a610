/*
 * Measures, wraps and draws paragraphs made of a list of elements: words, pictures, chords, gaps,
 * line breaks and formatting commands. The elements share one TCanvasRender, whose fonts and pen
 * position FCurX/FCurY carry state from one element to the next, so list order decides the result.
 * TQKParagraph::Measure sizes the elements, widens gaps under crowded chords and activates line
 * breaks. TQKParagraph::Draw relies on those stored widths, heights and breaks and must come after
 * it. Formatting that affects size is applied in both walks, while colours and positions are
 * applied when drawing.
 */
#include "textrender/LineElements.h"

#include "platform/Rounding.h"

#include "foundation/DUtil.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cmath>

namespace tunelog {

namespace {

// Font heights from the markup stay within what a screen can show.
constexpr qint32 MaxFontHeight = 4096;

// Both signs are kept, since font heights may be negative; -9000 becomes -4096.
qint32 clampHeight(qint64 h)
{
    return qint32(std::clamp<qint64>(h, -MaxFontHeight, MaxFontHeight));
}

qint32 clampSize(qint64 points)
{
    // The height limit converted from pixels at 96 per inch to points: 4096 * 72 / 96 = 3072.
    constexpr qint32 maxPoints = MaxFontHeight * 72 / 96;
    return qint32(std::clamp<qint64>(points, -maxPoints, maxPoints));
}

// Positions, widths and paddings of the markup stay within a million pixels, far beyond
// any screen, so the layout's 32-bit sums cannot overflow.
constexpr qint64 MaxScreenValue = 1 << 20;

qint32 screenValue(qint64 v)
{
    return qint32(std::clamp<qint64>(v, -MaxScreenValue, MaxScreenValue));
}

QString lower(const QString& s)
{
    return QLocale().toLower(s);
}

// The integer value of a part, or `fallback` when it is no integer.
qint32 intOr(const QString& s, qint32 fallback)
{
    return IsValidInteger(s) ? screenValue(MarkupInteger(s)) : fallback;
}

// The kinds that use up line width when wrapping. Breaks and formatting take none, and chords are
// handled on their own in the width pass.
bool isContent(const TQKLineElement* e)
{
    switch (e->Kind()) {
    case TQKElementKind::Text:
    case TQKElementKind::Spacer:
    case TQKElementKind::ChordSpacer:
    case TQKElementKind::Image:
        return true;
    default:
        return false;
    }
}

TQKLineBreak* asBreak(TQKLineElement* e)
{
    // Null for other kinds, so a caller can test and cast in one step.
    return e->Kind() == TQKElementKind::LineBreak ? static_cast<TQKLineBreak*>(e) : nullptr;
}

} // namespace

// Text that is no integer, or too large for 64 bits, gives 0. A leading '$' marks hexadecimal, so
// "$FF" is 255; those digits are read as unsigned, so values from 2^63 up come out negative.
qint64 MarkupInteger(const QString& text)
{
    if (!IsValidInteger(text))
        return 0;
    bool ok = false;
    if (text.startsWith(QLatin1Char('$'))) {
        const quint64 v = QStringView(text).mid(1).toULongLong(&ok, 16);
        return ok ? qint64(v) : 0;
    }
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? v : 0;
}

quint32 ParseColor(const QString& Ident)
{
    if (Ident.size() == 7 && Ident[0] == QLatin1Char('#')) {
        // Web colours have red first, whereas the renderer's colour value has red in the low byte,
        // so the pairs are swapped: "#FF8000" becomes "$0080FF".
        const QString bgr = QLatin1Char('$') + Ident.mid(5, 2) + Ident.mid(3, 2) + Ident.mid(1, 2);
        return quint32(MarkupInteger(bgr));
    }
    quint32 color = 0;
    if (IdentToColor(Ident, color))
        return color;
    // Neither a web colour nor a known name: taken as a number, with unreadable text giving 0.
    return quint32(MarkupInteger(Ident));
}

// ---- TQKLineElement -----------------------------------------------------------------------

TQKLineElement::TQKLineElement(TQKElementKind kind, TCanvasRender* ACanvasRender)
    : FKind(kind), FCanvasRender(ACanvasRender)
{
}

TQKLineElement::~TQKLineElement() = default;

void TQKLineElement::Measure()
{
    // Sizes are left untouched here; derived classes set their own.
    FLineNr = 0;
}

TQKParagraph* TQKLineElement::Paragraph() const
{
    // Null until the element has been put into a list, so the drawing code checks the result
    // before using it.
    return FParagraphList ? FParagraphList->Paragraph() : nullptr;
}

// ---- TQKText ------------------------------------------------------------------------------

TQKText::TQKText(TCanvasRender* ACanvasRender, const QString& AText)
    : TQKLineElement(TQKElementKind::Text, ACanvasRender), FText(AText)
{
}

// Uses the font as the formatting elements before this one left it, which is why a paragraph must
// measure its elements in list order.
void TQKText::Measure()
{
    TQKLineElement::Measure();
    FWidth = LayoutCoordinate(FCanvasRender->TextWidth(FText));
    TLVTextMetric tm;
    FCanvasRender->GetLVTextMetrics(tm);
    FHeight = tm.tmHeight;
    FAscent = tm.tmAscent;
    FDescent = tm.tmDescent;
}

void TQKText::Draw()
{
    FCanvasRender->TextOut(FCanvasRender->FCurX, FCanvasRender->FCurY, FText);
    // Moves on by the measured width, so drawing keeps to the positions on which wrapping and
    // alignment were based.
    FCanvasRender->FCurX = LayoutCoordinate(qint64(FCanvasRender->FCurX) + FWidth);
}

// Called by MergeWords for two words that touch. The widths are added, not measured again, so the
// line keeps the length it was wrapped with.
void TQKText::Combine(const TQKText& ASZText)
{
    FText += ASZText.FText;
    FWidth = LayoutCoordinate(qint64(FWidth) + ASZText.FWidth);
    FAscent = std::max(FAscent, ASZText.FAscent);
    FHeight = std::max(FHeight, ASZText.FHeight);
}

// ---- TQKImage -----------------------------------------------------------------------------

TQKImage::TQKImage(TCanvasRender* ACanvasRender, const QString& Params)
    : TQKLineElement(TQKElementKind::Image, ACanvasRender)
{
    // Only plain files: a device or pipe named in the markup is never read.
    if (QFileInfo(Params).isFile() && !FImage.load(Params))
        FImage = QImage();
    // A picture that did not load is a null image of size 0 by 0 and takes no room.
    FWidth = FImage.width();
    FHeight = FImage.height();
}

void TQKImage::Measure()
{
    // The size was fixed when the picture was loaded.
}

void TQKImage::Draw()
{
    const TQKParagraph* p = Paragraph();
    // The top edge sits at the top of the line's text area: baseline 100 with a paragraph ascent
    // of 30 puts it at 70.
    FCanvasRender->DrawImage(FCanvasRender->FCurX, LayoutCoordinate(qint64(FCanvasRender->FCurY) - (p ? p->MaxAscent() : 0)),
                             FImage);
    FCanvasRender->FCurX = LayoutCoordinate(qint64(FCanvasRender->FCurX) + FWidth);
}

// ---- TQKUnboundText -----------------------------------------------------------------------

TQKUnboundText::TQKUnboundText(TCanvasRender* ACanvasRender, const QString& AText, qint32 APosX, qint32 APosY)
    : TQKLineElement(TQKElementKind::UnboundText, ACanvasRender), FText(AText), FPosX(APosX), FPosY(APosY)
{
}

void TQKUnboundText::Measure()
{
    TQKLineElement::Measure();
    FInternalWidth = LayoutCoordinate(FCanvasRender->TextWidth(FText));
    // The text is placed on its own and takes no room in the line. Its real size goes to the
    // FInternal fields, which Draw needs for centring.
    FWidth = 0;
    TLVTextMetric tm;
    FCanvasRender->GetLVTextMetrics(tm);
    FInternalHeight = tm.tmHeight;
    FInternalAscent = tm.tmAscent;
    FInternalDescent = tm.tmDescent;
}

void TQKUnboundText::Draw()
{
    TCanvasRender& r = *FCanvasRender;
    // -1 centres the text on the canvas: left 0, canvas 800 and text 200 give x = 300. Other
    // values are used as they are, without adding Left or Top.
    const qint32 x = FPosX == -1 ? LayoutCoordinate(r.Left() + (qint64(r.Width()) - FInternalWidth) / 2) : FPosX;
    const qint32 y = FPosY == -1 ? LayoutCoordinate(r.Top() + (qint64(r.Height()) - FInternalHeight) / 2) : FPosY;
    r.TextOut(x, y, FText);
}

// ---- TQKFormatting ------------------------------------------------------------------------

TQKFormatting::TActions TQKFormatting::ActionOf(const QString& name)
{
    // The position in this table is the TActions value, so the order must match the enum. A name
    // too few still compiles and leaves a null entry at the end.
    static const QHash<QString, TActions> actions = [] {
        const char* names[ActionCount] = {
            "",          "b",          "/b",          "i",           "/i",          "u",
            "/u",        "strike",     "/strike",     "h",           "/h",          "s",
            "/s",        "sub",        "/sub",        "super",       "/super",      "c",
            "/c",        "twmulti",    "/twmulti",    "cleartype",   "/cleartype",  "shadow",
            "chordfonth", "chordfonti", "/chordfonti", "chordfontb",  "/chordfontb", "chordfont",
            "font",      "/font",      "o",           "/o",          "outlinewidth", "bgcolor",
            "/bgcolor",  "posx",       "posy",        "bounds",      "@",           "frame",
            "/frame",    "shading",    "/shading",    "shadingminwidth", "uppercase", "/uppercase",
            "darkmode",  "/darkmode",
        };
        QHash<QString, TActions> map;
        // Starts at 1 to leave the empty name out; it gets fa_None like any unknown name.
        for (qint32 i = 1; i < ActionCount; ++i)
            map.insert(QString::fromLatin1(names[i]), TActions(i));
        // Long spellings that lead to the same actions as "o" and "/o".
        map.insert(QStringLiteral("outline"), fa_Outline);
        map.insert(QStringLiteral("/outline"), fa_OutlineOff);
        return map;
    }();
    return actions.value(name, fa_None);
}

TQKFormatting::TQKFormatting(TCanvasRender* ACanvasRender, const QString& FormatString)
    : TQKFormatting(TQKElementKind::Formatting, ACanvasRender, FormatString)
{
}

TQKFormatting::TQKFormatting(TQKElementKind kind, TCanvasRender* ACanvasRender, const QString& FormatString)
    : TQKLineElement(kind, ACanvasRender)
{
    // Splits "name:parameters". "frame:3,8" gives FAllParams "3,8" and FP1 3. The name is matched
    // in lower case, while the parameters keep theirs.
    QString text = FormatString;
    const QString name = lower(FetchToken(text, QLatin1Char(':')));
    FAllParams = text;
    const QString p1 = FetchToken(text, QLatin1Char(','));
    if (p1.size() == 2 && p1[0] == QLatin1Char('~')) {
        // -2 marks a reference such as "~a", whose letter is kept in FVarStore. The number is
        // fetched in Value, not here.
        FP1 = -2;
        FVarStore = p1[1];
    } else {
        // -1 stands for a missing or non-integer parameter; the closing height and size commands
        // test for it.
        FP1 = IsValidInteger(p1) ? MarkupInteger(p1) : -1;
    }
    FAction = ActionOf(name);
}

TQKFormatting::TQKFormatting(TCanvasRender* ACanvasRender, TActions AAction, qint64 Param)
    : TQKLineElement(TQKElementKind::Formatting, ACanvasRender), FAction(AAction), FP1(Param),
      FAllParams(QString::number(Param))
{
}

// A variable is looked up at each use, so the same element follows changes made to it between
// measuring and drawing.
qint32 TQKFormatting::Value() const
{
    return FP1 == -2 ? FCanvasRender->GetVarStore(FVarStore) : qint32(FP1);
}

// Applies the commands that can change the size or bounds of what follows. Draw calls this again,
// so the font state during drawing matches the one used for measuring.
void TQKFormatting::Measure()
{
    TQKLineElement::Measure();
    TCanvasRender& r = *FCanvasRender;
    TFont& font = r.Font();
    // Sets or clears one style flag and leaves the others, so bold and italic can overlap in any
    // order.
    auto style = [&](TFontStyles s, bool on) { font.SetStyle(on ? font.Style() | s : font.Style() & ~s); };
    auto chordStyle = [&](TFontStyles s, bool on) {
        TFont& cf = r.ChordFont();
        cf.SetStyle(on ? cf.Style() | s : cf.Style() & ~s);
    };
    switch (FAction) {
    case fa_Bold: style(fsBold, true); break;
    case fa_BoldOff: style(fsBold, false); break;
    case fa_Italic: style(fsItalic, true); break;
    case fa_ItalicOff: style(fsItalic, false); break;
    case fa_Underline: style(fsUnderline, true); break;
    case fa_UnderlineOff: style(fsUnderline, false); break;
    case fa_Strike: style(fsStrikeOut, true); break;
    case fa_StrikeOff: style(fsStrikeOut, false); break;
    case fa_Height:
        // The old height is saved first, for the closing command to pop.
        r.PushFontHeight();
        font.SetHeight(clampHeight(Value()));
        break;
    case fa_HeightOff:
        // Without a parameter the height saved by the opening command returns; with one, that
        // height is set and the saved one stays on the stack.
        if (Value() == -1)
            r.PopFontHeight();
        else
            font.SetHeight(clampHeight(Value()));
        break;
    case fa_Size:
        r.PushFont();
        font.SetSize(clampSize(Value()));
        break;
    case fa_SizeOff:
        if (Value() == -1)
            r.PopFont();
        else
            font.SetSize(clampSize(Value()));
        break;
    case fa_Sub: r.SetSubScript(true); break;
    case fa_SubOff: r.SetSubScript(false); break;
    case fa_Super: r.SetSuperScript(true); break;
    case fa_SuperOff: r.SetSuperScript(false); break;
    // Read from the text, because FP1 holds integers and a factor such as 1.5 would be lost.
    case fa_TWMulti: r.SetTWMulti(StrToFloatTolerant(FAllParams, 1.0)); break;
    case fa_TWMultiOff: r.SetTWMulti(1.0); break;
    case fa_ClearType: r.SetClearType(true); break;
    case fa_ClearTypeOff: r.SetClearType(false); break;
    case fa_Shadow:
        r.SetShadow(true);
        // Without a parameter the shadow keeps the colour it had.
        if (!FAllParams.isEmpty())
            r.SetShadowColor(ParseColor(FAllParams));
        break;
    case fa_ChordFontH: r.ChordFont().SetHeight(clampHeight(Value())); break;
    case fa_ChordFontI: chordStyle(fsItalic, true); break;
    case fa_ChordFontIOff: chordStyle(fsItalic, false); break;
    case fa_ChordFontB: chordStyle(fsBold, true); break;
    case fa_ChordFontBOff: chordStyle(fsBold, false); break;
    case fa_ChordFont: r.ChordFont().SetName(FAllParams); break;
    case fa_Font:
        r.PushFontName();
        font.SetName(FAllParams);
        break;
    case fa_FontOff:
        if (!FAllParams.isEmpty())
            font.SetName(FAllParams);
        else
            r.PopFontName();
        break;
    case fa_Bounds: {
        const TRecStringDynArray parts = SplitByChar(FAllParams, QLatin1Char(','));
        // With any other number of parts the bounds stay unchanged.
        if (parts.Count == 4)
            r.SetBounds(screenValue(MarkupInteger(parts.Items[0])), screenValue(MarkupInteger(parts.Items[1])),
                        screenValue(MarkupInteger(parts.Items[2])), screenValue(MarkupInteger(parts.Items[3])));
        break;
    }
    case fa_UpperCase: r.SetUpperCase(true); break;
    case fa_UpperCaseOff: r.SetUpperCase(false); break;
    default: break; // draw-time actions and unknown names
    }
}

// Handles colours, decoration and pen position, which the measuring walk leaves alone. Whatever is
// not listed falls through to Measure, which repeats the font changes.
void TQKFormatting::Draw()
{
    TCanvasRender& r = *FCanvasRender;
    switch (FAction) {
    case fa_Color:
        r.PushFontColor();
        r.Font().SetColor(ParseColor(FAllParams));
        break;
    case fa_ColorOff:
        if (!FAllParams.isEmpty())
            r.Font().SetColor(ParseColor(FAllParams));
        else
            r.PopFontColor();
        break;
    case fa_Outline:
        r.SetOutLine(true);
        if (!FAllParams.isEmpty())
            r.SetOutLineColor(ParseColor(FAllParams));
        break;
    case fa_OutlineOff: r.SetOutLine(false); break;
    case fa_OutlineWidth: r.SetOutLineWidth(screenValue(FP1)); break;
    case fa_BgColor: r.Brush().SetColor(ParseColor(FAllParams)); break;
    case fa_BgColorOff: r.Brush().SetStyle(TBrushStyle::Clear); break;
    case fa_PosX:
    case fa_PosY: {
        const bool horizontal = FAction == fa_PosX;
        const qint32 origin = horizontal ? r.Left() : r.Top();
        const qint32 extent = horizontal ? r.Width() : r.Height();
        qint64 pos;
        // The result counts from the canvas edge: "posx:50%" with left 10 and width 800 gives 10 +
        // 400 = 410.
        if (FAllParams.endsWith(QLatin1Char('%'))) {
            // The percentage is clamped to 0..extent, not to 0..100.
            const qint64 n = MarkupInteger(FAllParams.chopped(1));
            pos = origin + qint64(RoundHalfEven(double(std::clamp<qint64>(n, 0, std::max(0, extent))) * 0.01 * extent));
        } else {
            pos = origin + qint64(screenValue(FP1));
        }
        (horizontal ? r.FCurX : r.FCurY) = LayoutCoordinate(pos);
        break;
    }
    case fa_Frame: {
        r.SetFrame(true);
        const TRecStringDynArray parts = SplitByChar(FAllParams, QLatin1Char(','));
        // A missing or unreadable part falls back to 5, so "frame:3" means width 3 and padding 5.
        r.SetFrameWidth(intOr(parts.Count > 0 ? parts.Items[0] : QString(), 5));
        r.SetFramePadding(intOr(parts.Count > 1 ? parts.Items[1] : QString(), 5));
        break;
    }
    case fa_FrameOff: r.SetFrame(false); break;
    case fa_Shading: {
        r.SetShading(true);
        const TRecStringDynArray parts = SplitByChar(FAllParams, QLatin1Char(','));
        if (parts.Count > 0)
            r.SetShadingColor(ParseColor(parts.Items[0]));
        r.SetShadingPadding(intOr(parts.Count > 1 ? parts.Items[1] : QString(), 4));
        break;
    }
    case fa_ShadingOff: r.SetShading(false); break;
    case fa_ShadingMinWidth: r.SetShadingMinWidth(screenValue(MarkupInteger(FAllParams))); break;
    case fa_DarkMode: r.SetDarkMode(true); break;
    case fa_DarkModeOff: r.SetDarkMode(false); break;
    default: Measure(); break;
    }
}

// Parsed like other formatting but given its own kind, by which LineWidth and the paragraph's
// width pass recognise it.
TQKSpecialCenter::TQKSpecialCenter(TCanvasRender* ACanvasRender, const QString& FormatString)
    : TQKFormatting(TQKElementKind::SpecialCenter, ACanvasRender, FormatString)
{
}

// ---- TQKSpacer ----------------------------------------------------------------------------

TQKSpacer::TQKSpacer(TCanvasRender* ACanvasRender, const QString& FormatString)
    : TQKLineElement(TQKElementKind::Spacer, ACanvasRender), FFormatString(FormatString)
{
}

void TQKSpacer::Measure()
{
    TQKLineElement::Measure();
    QString text = FFormatString;
    const QString name = lower(FetchToken(text, QLatin1Char(':')));
    QString p = FetchToken(text, QLatin1Char(','));
    // "~a" is replaced by the current value of that variable before the command is looked at.
    if (p.size() == 2 && p[0] == QLatin1Char('~'))
        p = QString::number(FCanvasRender->GetVarStore(p[1]));
    // "tab" depends on FCurParaWidth, which the paragraph sets just before this call. At 130 with
    // the next stop at 200 the spacer becomes 70 wide.
    if (name == QLatin1String("incposx"))
        FWidth = screenValue(MarkupInteger(p));
    else if (name == QLatin1String("incposy"))
        FHeight = screenValue(MarkupInteger(p));
    else if (name == QLatin1String("tab"))
        FWidth = LayoutCoordinate(qint64(FCanvasRender->NextTabFromPos(FCurParaWidth)) - FCurParaWidth);
}

void TQKSpacer::Draw()
{
    // The height shifts the rest of the paragraph down as well; the paragraph adds it to its own
    // height when measuring.
    FCanvasRender->FCurY = LayoutCoordinate(qint64(FCanvasRender->FCurY) + FHeight);
    FCanvasRender->FCurX = LayoutCoordinate(qint64(FCanvasRender->FCurX) + FWidth);
}

// ---- TQKLineBreak -------------------------------------------------------------------------

TQKLineBreak::TQKLineBreak(TQKLineBreakStyle AStyle)
    : TQKLineElement(TQKElementKind::LineBreak, nullptr), FStyle(AStyle), FActive(AStyle == lbs_Newline)
{
}

// ---- TQKLineElementList -------------------------------------------------------------------

void TQKLineElementList::Adopt(TQKLineElement* element, qint32 index)
{
    // The index and list pointer let an element look at its neighbours and find its paragraph.
    // They must be right before Measure or Draw runs.
    element->FListElemIndex = index;
    element->FParagraphList = this;
}

TQKLineElement* TQKLineElementList::Add(std::unique_ptr<TQKLineElement> element)
{
    // The raw pointer is taken first, because the move empties the unique_ptr.
    TQKLineElement* e = element.get();
    FItems.push_back(std::move(element));
    Adopt(e, Count() - 1);
    return e;
}

// The index may run from 0 to Count, the latter appending. Elements behind the new one move up and
// are renumbered.
TQKLineElement* TQKLineElementList::Insert(qint32 index, std::unique_ptr<TQKLineElement> element)
{
    TQKLineElement* e = element.get();
    FItems.insert(FItems.begin() + index, std::move(element));
    Adopt(e, index);
    UpdateListElemIndexes(index);
    return e;
}

// Destroys the element that was there, so pointers to it become invalid. Other indexes do not
// change.
void TQKLineElementList::SetItem(qint32 index, std::unique_ptr<TQKLineElement> element)
{
    TQKLineElement* e = element.get();
    FItems[size_t(index)] = std::move(element);
    Adopt(e, index);
}

// Destroys the element and renumbers those behind it. The index must be that of an existing
// element.
void TQKLineElementList::Delete(qint32 index)
{
    FItems.erase(FItems.begin() + index);
    UpdateListElemIndexes(index);
}

// Does nothing when the element is not in the list; otherwise it is destroyed, not handed back.
void TQKLineElementList::Remove(TQKLineElement* element)
{
    for (qint32 i = 0; i < Count(); ++i) {
        if (FItems[size_t(i)].get() == element) {
            Delete(i);
            return;
        }
    }
}

void TQKLineElementList::UpdateListElemIndexes(qint32 StartIndex)
{
    for (qint32 i = std::max(0, StartIndex); i < Count(); ++i)
        FItems[size_t(i)]->FListElemIndex = i;
}

// Adds up words and pictures over the whole list, ignoring gaps and line breaks. LineWidth gives
// the extent of a single line.
qint32 TQKLineElementList::Width() const
{
    qint64 w = 0;
    for (const auto& e : FItems)
        if (e->Kind() == TQKElementKind::Text || e->Kind() == TQKElementKind::Image)
            w = LayoutCoordinate(w + e->Width());
    return qint32(w);
}

// Both ends are inclusive. A chord can extend the line but does not move the position: text 30,
// chord 50, text 10 reach max(30, 30 + 50, 40) = 80.
qint32 TQKLineElementList::LineWidth(qint32 AFrom, qint32 ATo) const
{
    if (ATo < AFrom)
        return 0;
    qint64 x = 0, extent = 0;
    for (qint32 i = std::max(0, AFrom); i <= ATo && i < Count(); ++i) {
        const TQKLineElement* e = GetItem(i);
        // What follows the marker does not count, so a centred line is centred on the part before
        // it.
        if (e->Kind() == TQKElementKind::SpecialCenter)
            break;
        if (e->Kind() == TQKElementKind::GenericChord) {
            extent = std::max(extent, x + e->Width());
        } else {
            x = LayoutCoordinate(x + e->Width());
            extent = std::max(extent, x);
        }
    }
    return LayoutCoordinate(extent);
}

qint32 TQKLineElementList::NextActiveLineBreak(qint32 StartIndex) const
{
    for (qint32 i = std::max(0, StartIndex); i < Count(); ++i) {
        const TQKLineElement* e = GetItem(i);
        if (e->Kind() == TQKElementKind::LineBreak && static_cast<const TQKLineBreak*>(e)->Active())
            return i;
    }
    // -1 tells the caller that the last line runs to the end of the list.
    return -1;
}

// ---- TQKParagraph -------------------------------------------------------------------------

TQKParagraph::TQKParagraph(TCanvasRender* ACanvasRender)
    : TQKLineElement(TQKElementKind::Paragraph, ACanvasRender)
{
    // Gives the elements their way back to this paragraph, used by TQKLineElement::Paragraph.
    FLineElementList.SetParagraph(this);
}

TQKLineElement* TQKParagraph::Add(std::unique_ptr<TQKLineElement> ALineElement)
{
    return FLineElementList.Add(std::move(ALineElement));
}

bool TQKParagraph::ContainsText() const
{
    for (qint32 i = 0; i < FLineElementList.Count(); ++i) {
        const TQKElementKind k = FLineElementList.GetItem(i)->Kind();
        if (k == TQKElementKind::Text || k == TQKElementKind::Image)
            return true;
    }
    return false;
}

// Works in three passes: element sizes with chord spacing, then wrapping, then the widest line.
// The order matters, since wrapping needs the gaps already widened and the width pass needs the
// breaks already activated.
void TQKParagraph::Measure()
{
    TQKLineElement::Measure();
    TCanvasRender& r = *FCanvasRender;
    TQKLineElementList& list = FLineElementList;
    const qint32 W = r.Width();
    FParagraphHeight = 0;
    FSpecialCenter = false;
    r.SetRTL(FAlign == paRTL);

    // Element pass: sizes, line height, chord line, and the chord overlap rule.
    // Sums are taken in 64 bits and kept within the layout's range (LayoutCoordinate).
    // x is the advance the chord rule compares with, counted from the last chord that was
    // pushed right; lineX the advance from the line's start, which tabs count from.
    qint64 x = 0, lineX = 0, chordEnd = 0, spacerHeights = 0;
    qint32 chordHeight = 0, ascent = 0, lineHeight = 0;
    const auto advance = [&x, &lineX](qint32 width) {
        x = LayoutCoordinate(x + width);
        lineX = LayoutCoordinate(lineX + width);
    };
    for (qint32 i = 0; i < list.Count(); ++i) {
        TQKLineElement* e = list.GetItem(i);
        // Must come before the spacer's Measure, as a tab's width depends on how far the line has
        // got.
        if (e->Kind() == TQKElementKind::Spacer)
            static_cast<TQKSpacer*>(e)->FCurParaWidth = qint32(lineX);
        e->Measure();
        switch (e->Kind()) {
        case TQKElementKind::Text: {
            auto* t = static_cast<TQKText*>(e);
            advance(t->Width());
            ascent = std::max(ascent, t->Ascent());
            lineHeight = std::max(lineHeight, t->Height());
            break;
        }
        case TQKElementKind::Image:
            // A picture has no part below the baseline, so its full height counts as ascent.
            ascent = std::max(ascent, e->Height());
            lineHeight = std::max(lineHeight, e->Height());
            advance(e->Width());
            break;
        case TQKElementKind::Spacer:
            spacerHeights = LayoutCoordinate(spacerHeights + e->Height());
            advance(e->Width());
            break;
        case TQKElementKind::ChordSpacer:
            advance(e->Width());
            break;
        case TQKElementKind::GenericChord: {
            auto* c = static_cast<TQKGenericChord*>(e);
            // Such a chord behaves like a word: it moves the line on and adds to the line height,
            // not to the chord row.
            if (c->ChordAsText()) {
                advance(c->Width());
                ascent = std::max(ascent, c->Ascent());
                lineHeight = std::max(lineHeight, c->Height());
                break;
            }
            chordHeight = std::max(chordHeight, c->Height());
            if (x < chordEnd) {
                // The chord would start before the previous one ends: widen the nearest gap.
                for (qint32 j = i - 1; j >= 0; --j) {
                    TQKLineElement* b = list.GetItem(j);
                    if (b->Kind() == TQKElementKind::GenericChord)
                        break;
                    if (b->Kind() == TQKElementKind::ChordSpacer) {
                        const qint32 was = b->FWidth;
                        // If the previous chord ends at 40 and this one would start at 25, the gap
                        // becomes one blank plus 15. The search ends at the previous chord, so
                        // with no chord spacer in between nothing is moved.
                        b->FWidth = LayoutCoordinate(r.TextWidth(QStringLiteral(" ")) + (chordEnd - x));
                        // The old width is already in lineX, so just the difference is added.
                        lineX = LayoutCoordinate(lineX + (qint64(b->FWidth) - was));
                        // This chord becomes the new origin, from which its end and the following
                        // text are counted.
                        x = 0;
                        break;
                    }
                }
            }
            chordEnd = LayoutCoordinate(x + c->Width());
            break;
        }
        case TQKElementKind::LineBreak:
            // A new line starts its advance and its chord line afresh.
            if (static_cast<TQKLineBreak*>(e)->Active()) {
                x = 0;
                lineX = 0;
                chordEnd = 0;
            }
            break;
        default:
            break;
        }
    }

    // Wrapping pass: activate break opportunities; ≥ at a break, > inside content.
    qint64 e = 0;
    qint32 candidate = -1, lines = 1;
    FBreaksActivated = false;
    const auto activate = [&](qint32 index) {
        asBreak(list.GetItem(index))->SetActive(true);
        FBreaksActivated = true;
    };
    // With W = 100 and words of 40, 40 and 40, the third brings e to 120. The break before it is
    // activated and the walk resumes there with e = 0. Each restart activates one more break and
    // goes on behind it, so the loop ends.
    for (qint32 i = 0; i < list.Count();) {
        TQKLineElement* el = list.GetItem(i);
        if (TQKLineBreak* br = asBreak(el)) {
            if (br->Active()) {
                e = 0;
                candidate = -1;
                ++lines;
            } else if (e < W) {
                candidate = i;
            } else {
                // No earlier break was available, as after a single word wider than the canvas, so
                // the line ends at this one.
                if (candidate < 0)
                    candidate = i;
                activate(candidate);
                i = candidate + 1;
                e = 0;
                candidate = -1;
                ++lines;
                continue;
            }
        } else if (isContent(el)) {
            e = LayoutCoordinate(e + el->Width());
            // Without a candidate the content is left to overflow until the next break.
            if (e > W && candidate >= 0) {
                activate(candidate);
                i = candidate + 1;
                e = 0;
                candidate = -1;
                ++lines;
                continue;
            }
        }
        ++i;
    }

    // Width pass: the widest line, counted from this paragraph's own start.
    qint64 f = 0, g = 0, m = 0;
    for (qint32 i = 0; i < list.Count(); ++i) {
        TQKLineElement* el = list.GetItem(i);
        if (TQKLineBreak* br = asBreak(el)) {
            if (br->Active())
                f = 0;
        } else if (el->Kind() == TQKElementKind::SpecialCenter) {
            FSpecialCenter = true;
        } else if (isContent(el)) {
            // The part after the centre marker hangs out on one side, so it counts twice to keep
            // the width symmetrical: 100 before and 30 after need 160.
            f = LayoutCoordinate(f + (FAlign == paCenter && FSpecialCenter ? 2 * qint64(el->Width()) : el->Width()));
            m = std::max(m, f);
            // g is set once, by the first element that gives a width above 0, and is used for the
            // paragraph's start below.
            if (g == 0)
                g = m;
        } else if (el->Kind() == TQKElementKind::GenericChord) {
            auto* c = static_cast<TQKGenericChord*>(el);
            if (c->Position() != -1) {
                m = std::max<qint64>(m, LayoutCoordinate(f + c->Width()));
                if (g == 0)
                    g = m;
            } else {
                // A chord at position -1 reaches left of its text by its letter width. Centring
                // needs that room on both sides, right alignment once: with a letter width of -12
                // this is 24 or 12.
                if (FAlign == paCenter)
                    f = LayoutCoordinate(f + std::abs(2 * qint64(c->LetterWidth())));
                else if (FAlign == paRight)
                    f = LayoutCoordinate(f + std::abs(qint64(c->LetterWidth())));
                else
                    continue;
                m = std::max(m, f);
            }
        }
    }

    // Records the start for a following paragraph that keeps the alignment. A paragraph that does
    // so uses the recorded start and counts its width from the canvas edge: start 150 and g 200
    // give 350.
    if (!FKeepAlign)
        r.FLastParagraphStart = FAlign == paCenter ? LayoutCoordinate(r.Left() + (W - g) / 2) : r.Left();
    else
        m = LayoutCoordinate(qint64(r.FLastParagraphStart) - r.Left() + g);

    // Also true for a paragraph with nothing but raised chords, which add to the chord row and not
    // to the line height.
    if (lineHeight == 0) {
        // An empty line is as high as an "X" in the current font.
        TQKText probe(FCanvasRender, QStringLiteral("X"));
        probe.Measure();
        lineHeight = probe.Height();
        ascent = probe.Ascent();
    }

    FParagraphWidth = LayoutCoordinate(m);
    FMaxLineHeight = lineHeight;
    FChordHeight = chordHeight;
    FLines = lines;
    // Line spacing stretches the text lines but not the chord rows. Two lines of 20 with spacing
    // 1.5 and a chord row of 15 give 60 + 30 = 90, plus vertical spacers.
    FParagraphHeight = LayoutCoordinate(qint64(RoundHalfEven(FLineSpacing * double(lines) * double(lineHeight)))
                                        + qint64(chordHeight) * lines + spacerHeights);
    FMaxAscent = ascent;
    // Ascent and descent add up to the line height, so Draw moves down by exactly one line height
    // apart from chords and extra spacing.
    FMaxDescent = lineHeight - ascent;
}

// Joins word parts separated by an empty chord gap and an unused break, so they are drawn as one
// string. It has to run after Measure, which decides whether the gap was widened or the break
// activated.
void TQKParagraph::MergeWords()
{
    TQKLineElementList& list = FLineElementList;
    qint32 i = 2;
    while (i < list.Count() - 1) {
        TQKLineElement* br = list.GetItem(i);
        TQKLineElement* a = list.GetItem(i - 2);
        TQKLineElement* sp = list.GetItem(i - 1);
        TQKLineElement* b = list.GetItem(i + 1);
        if (br->Kind() == TQKElementKind::LineBreak && !static_cast<TQKLineBreak*>(br)->Active()
            && a->Kind() == TQKElementKind::Text && sp->Kind() == TQKElementKind::ChordSpacer && sp->Width() == 0
            && b->Kind() == TQKElementKind::Text) {
            // The second part is read before it is destroyed, and the deletions go from back to
            // front so that the lower indexes stay valid. i stays put, because the next possible
            // break has moved to this position.
            static_cast<TQKText*>(a)->Combine(*static_cast<TQKText*>(b));
            list.Delete(i + 1);
            list.Delete(i);
            list.Delete(i - 1);
        } else {
            ++i;
        }
    }
}

void TQKParagraph::Draw()
{
    TCanvasRender& r = *FCanvasRender;
    r.SetRTL(FAlign == paRTL);
    // An empty paragraph still takes up the height Measure gave it.
    if (FLineElementList.Count() == 0) {
        r.FCurY = LayoutCoordinate(qint64(r.FCurY) + FParagraphHeight);
        return;
    }
    MergeWords();

    TQKLineElementList& list = FLineElementList;
    const qint32 W = r.Width();
    qint32 start = 0;
    for (;;) {
        // The line covers start up to, but not including, the active break, or the end of the
        // list.
        qint32 end = list.NextActiveLineBreak(start);
        if (end < 0)
            end = list.Count();
        const qint32 w = list.LineWidth(start, end - 1);
        // Moves from the top of the line to the text baseline, leaving room for the chord row.
        // Elements draw relative to this position.
        r.FCurY = LayoutCoordinate(qint64(r.FCurY) + FMaxAscent + FChordHeight);
        switch (FAlign) {
        case paLeft:
        case paRTL: r.FCurX = r.Left(); break;
        case paCenter: r.FCurX = LayoutCoordinate(r.Left() + (qint64(W) - w) / 2); break;
        case paRight: r.FCurX = LayoutCoordinate(r.Left() + qint64(W) - w); break;
        case paCustom:
            r.FCurX = LayoutCoordinate(r.Left() + qint64(RoundHalfEven((double(W) - w) * double(FAlignCustom))));
            break;
        case paKeep: break;
        }
        // Replaces the centred position with the start of the earlier paragraph, so its lines
        // share one left edge.
        if (FAlign == paCenter && FKeepAlign)
            r.FCurX = r.FLastParagraphStart;
        // Taken from the first line; later lines of the paragraph do not change it.
        if (start == 0)
            r.FLastParagraphStart = r.FCurX;
        for (qint32 i = start; i < end; ++i)
            list.GetItem(i)->Draw();
        r.FCurY = LayoutCoordinate(qint64(r.FCurY) + FMaxDescent);
        // The difference to the plain line height is added below the line: height 20 with spacing
        // 1.5 adds 10, and a spacing below 1 moves the next line up.
        if (FLineSpacing != 1.0f)
            r.FCurY = LayoutCoordinate(qint64(r.FCurY) + RoundHalfEven(FMaxLineHeight * double(FLineSpacing)) - FMaxLineHeight);
        // Every active break opens a line, also one at the very end: drawn as measured.
        if (end >= list.Count())
            break;
        start = end + 1;
    }
}

// ---- TQKParagraphList ---------------------------------------------------------------------

TQKParagraph* TQKParagraphList::Add(std::unique_ptr<TQKParagraph> p)
{
    // The list owns the paragraph. The returned pointer stays good as the list grows, since the
    // items hold pointers and the paragraphs themselves do not move.
    FItems.push_back(std::move(p));
    return FItems.back().get();
}

TQKParagraph* TQKParagraphList::Insert(qint32 index, std::unique_ptr<TQKParagraph> p)
{
    auto it = FItems.insert(FItems.begin() + index, std::move(p));
    return it->get();
}

// Destroys the paragraph that was at this index, which must exist.
TQKParagraph* TQKParagraphList::SetItem(qint32 index, std::unique_ptr<TQKParagraph> p)
{
    FItems[size_t(index)] = std::move(p);
    return FItems[size_t(index)].get();
}

void TQKParagraphList::Remove(TQKParagraph* p)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (it->get() == p) {
            // Erasing destroys the paragraph and invalidates the iterator, so the loop has to end
            // here.
            FItems.erase(it);
            return;
        }
    }
}

// ---- TCanvasStateStorage ------------------------------------------------------------------

void TCanvasStateStorage::Store(TCanvasRender& Source)
{
    // Keeps a plain pointer to the renderer, which must still exist when Recall is called. Chord
    // font, shadow, frame and shading are not part of the saved state.
    FCanvas = &Source;
    FFont.Assign(Source.Font());
    FPen.Assign(Source.Pen());
    FBrush.Assign(Source.Brush());
    FSuper = Source.SuperScript();
    FSub = Source.SubScript();
    FOutlineTextmetric = Source.OutlineTextmetric();
    FTWMulti = Source.TWMulti();
    FClearType = Source.ClearType();
    FUpperCase = Source.UpperCase();
}

void TCanvasStateStorage::Recall()
{
    // Recall without an earlier Store does nothing. The saved state is kept afterwards, so it can
    // be recalled more than once.
    if (!FCanvas)
        return;
    TCanvasRender& r = *FCanvas;
    r.Font().Assign(FFont);
    r.Brush().Assign(FBrush);
    r.Pen().Assign(FPen);
    r.RestoreScriptState(FSuper, FSub, FOutlineTextmetric);
    r.SetTWMulti(FTWMulti);
    r.SetClearType(FClearType);
    r.SetUpperCase(FUpperCase);
}

} // namespace tunelog
