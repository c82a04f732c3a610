/*
 * Records drawing calls instead of painting them and answers text measurements from simple
 * arithmetic. A drawing method takes a snapshot of font, brush, pen and path state through
 * Record(), adds its own arguments and appends the result to Calls, which CallsOf() and TextOuts()
 * later filter. The measuring methods leave no entry in the log. Character widths come from
 * CharWidth() and heights from OutlineTextMetrics(), so a MetricsRule changes heights but not
 * widths.
 */
#include "support/FakeCanvas.h"

#include "platform/Rounding.h"

#include <cmath>

namespace tunelog::test {

namespace {

qint32 emHeight(const TFont& font)
{
    // The sign of Height is dropped, so fonts of height 20 and -20 measure the same.
    return font.Height() == 0 ? 12 : std::abs(font.Height());
}

// Characters of Text, a surrogate pair counting once; in `units` the UTF-16 length of each.
QList<qint32> characters(const QString& text)
{
    QList<qint32> units;
    for (qint32 i = 0; i < text.size();) {
        // A surrogate without its partner counts as one character of length 1, so broken text
        // still advances the loop.
        const qint32 n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        units.append(n);
        i += n;
    }
    return units;
}

} // namespace

TOutlineTextMetric FakeMetrics(const TFont& font)
{
    const qint32 h = emHeight(font);
    TOutlineTextMetric tm;
    tm.Ascent = RoundHalfEven(0.8 * h);
    // Taken as the remainder, so ascent and descent always add up to the height: for h = 12 they
    // are 10 and 2.
    tm.Descent = h - tm.Ascent;
    tm.Height = h;
    // Integer division cuts off: h = 15 gives a leading of 1 and an average width of 7.
    tm.InternalLeading = h / 10;
    tm.AveCharWidth = h / 2;
    tm.SubscriptSizeY = RoundHalfEven(0.6 * h);
    tm.SuperscriptSizeY = RoundHalfEven(0.6 * h);
    tm.SubscriptOffsetY = RoundHalfEven(0.2 * h);
    tm.SuperscriptOffsetY = RoundHalfEven(0.4 * h);
    return tm;
}

TFakeCanvas::TFakeCanvas() = default;

qint32 TFakeCanvas::CharWidth() const
{
    TFont& font = const_cast<TFakeCanvas*>(this)->Font();
    const auto& over = font.LogicalOverride();
    if (over && over->Width > 0)
        return over->Width;
    // The lower bound matters for an em height of 1, where the division gives 0 and characters
    // would take no room.
    return std::max(1, emHeight(font) / 2);
}

TFakeCall TFakeCanvas::Record(const QString& op) const
{
    auto* self = const_cast<TFakeCanvas*>(this);
    TFakeCall c;
    c.Op = op;
    // Copies the flag as it stands now, so BeginPath() and EndPath() depend on whether they change
    // it before or after recording.
    c.InPath = FPathOpen;
    c.FontColor = self->Font().Color();
    c.FontHeight = self->Font().Height();
    c.FontName = self->Font().Name();
    c.FontStyle = self->Font().Style();
    c.BrushColor = self->Brush().Color();
    c.BrushClear = self->Brush().Style() == TBrushStyle::Clear;
    c.PenColor = self->Pen().Color();
    c.PenWidth = self->Pen().Width();
    c.TextAlign = TextAlign();
    return c;
}

void TFakeCanvas::TextOut(qint32 X, qint32 Y, const QString& Text)
{
    TFakeCall c = Record(QStringLiteral("TextOut"));
    c.X = X;
    // Position and text are logged as passed in; the alignment is only recorded, not applied to X
    // and Y.
    c.Y = Y;
    c.Text = Text;
    Calls.append(c);
}

QSize TFakeCanvas::TextExtent(const QString& Text)
{
    TOutlineTextMetric tm;
    OutlineTextMetrics(tm);
    return QSize(qint32(characters(Text).size()) * CharWidth(), tm.Height);
}

// Returns UTF-16 units, not characters, and never splits a surrogate pair. With 6 pixels per
// character and MaxExtent 20, three characters fit (18); if one of them is a pair, the result is
// 4.
qint32 TFakeCanvas::TextMaxFittingChars(const QString& Text, qint32 MaxExtent)
{
    const qint32 w = CharWidth();
    qint32 x = 0, fit = 0;
    for (qint32 n : characters(Text)) {
        x += w;
        // Text that ends exactly at MaxExtent still fits.
        if (x > MaxExtent)
            break;
        fit += n;
    }
    return fit;
}

bool TFakeCanvas::OutlineTextMetrics(TOutlineTextMetric& tm)
{
    if (MetricsRule) {
        // The rule starts from a fresh structure, so values left by the caller cannot show
        // through.
        tm = TOutlineTextMetric{};
        return MetricsRule(Font(), tm);
    }
    tm = FakeMetrics(Font());
    return true;
}

void TFakeCanvas::MoveTo(qint32 X, qint32 Y)
{
    TCanvas::MoveTo(X, Y);
    TFakeCall c = Record(QStringLiteral("MoveTo"));
    c.X = X;
    c.Y = Y;
    Calls.append(c);
}

void TFakeCanvas::LineTo(qint32 X, qint32 Y)
{
    TFakeCall c = Record(QStringLiteral("LineTo"));
    c.X = X;
    c.Y = Y;
    Calls.append(c);
    // Sets the pen position itself, since unlike MoveTo() this method does not call the base
    // class.
    FPenPos = QPoint(X, Y);
}

void TFakeCanvas::Polyline(const QList<QPoint>& Points)
{
    TFakeCall c = Record(QStringLiteral("Polyline"));
    c.Points = Points;
    Calls.append(c);
}

void TFakeCanvas::Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2)
{
    TFakeCall c = Record(QStringLiteral("Rectangle"));
    c.X = X1;
    c.Y = Y1;
    c.Rect = TRect{X1, Y1, X2, Y2};
    Calls.append(c);
}

void TFakeCanvas::FillRect(const TRect& Rect)
{
    TFakeCall c = Record(QStringLiteral("FillRect"));
    c.Rect = Rect;
    Calls.append(c);
}

void TFakeCanvas::FrameRect(const TRect& Rect)
{
    TFakeCall c = Record(QStringLiteral("FrameRect"));
    c.Rect = Rect;
    Calls.append(c);
}

void TFakeCanvas::Draw(qint32 X, qint32 Y, const QImage& Graphic)
{
    TFakeCall c = Record(QStringLiteral("Draw"));
    c.X = X;
    c.Y = Y;
    // The area is derived from the image size: a 16 × 10 image at (5, 3) gives 5, 3, 21, 13.
    c.Rect = TRect{X, Y, X + Graphic.width(), Y + Graphic.height()};
    Calls.append(c);
}

void TFakeCanvas::StretchDraw(const TRect& Rect, const QImage& Graphic)
{
    TFakeCall c = Record(QStringLiteral("StretchDraw"));
    c.Rect = Rect;
    Calls.append(c);
}

void TFakeCanvas::BeginPath()
{
    Calls.append(Record(QStringLiteral("BeginPath")));
    // Set after recording, and cleared before recording in EndPath(), so neither of the two
    // entries counts as inside the path; only the calls between them do.
    FPathOpen = true;
}

void TFakeCanvas::EndPath()
{
    FPathOpen = false;
    Calls.append(Record(QStringLiteral("EndPath")));
}

void TFakeCanvas::StrokeAndFillPath()
{
    Calls.append(Record(QStringLiteral("StrokeAndFillPath")));
}

QList<TFakeCall> TFakeCanvas::CallsOf(const QString& op) const
{
    QList<TFakeCall> result;
    for (const TFakeCall& c : Calls)
        if (c.Op == op)
            result.append(c);
    return result;
}

QStringList TFakeCanvas::TextOuts() const
{
    QStringList result;
    // The text is inserted last, so a sequence such as %1 inside it is not taken for a
    // placeholder.
    for (const TFakeCall& c : Calls)
        if (c.Op == QLatin1String("TextOut"))
            result.append(QStringLiteral("%1,%2:%3").arg(c.X).arg(c.Y).arg(c.Text));
    return result;
}

} // namespace tunelog::test
