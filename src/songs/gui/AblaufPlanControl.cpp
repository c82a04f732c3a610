/*
 * Shows a schedule as a column of equally high buttons that can be clicked, selected, scrolled and
 * dragged, and takes items from other lists of the same process as well as files. The items report
 * changes through ItemsChanged, ItemsClearing and ItemRemoving, which keep the stored indexes and
 * the layout in step. Painting (Paint, then DrawButton) and hit testing (ItemAtPos) both count
 * rows from FHiddenItems, which UpdateLayout and Scroll keep within the scroll range. A drag
 * carries ids instead of pointers, and the receiving list finds its source again through
 * LiveLists. Code that reorders items sets FReordering first, then repaints and calls for the
 * autosave itself.
 */
#include "songs/gui/AblaufPlanControl.h"

#include "foundation/DUtil.h"
#include "foundation/gui/QKClipboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tunelog {

namespace {

// Hue, lightness and saturation run from 0 to 240 in whole numbers, so a sixth of the colour
// circle is 40 and the thirds are 80 and 160.
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kEdgeBand = 6;       // pixels at the top and bottom edge that scroll a drag
constexpr int kEdgeFastBand = 3;   // within this, the faster step
// Both delays are in milliseconds: EdgeScrollTick compares them with the clock and passes the rest
// to a QTimer.
constexpr qint64 kEdgeFastDelay = 250;
constexpr qint64 kEdgeSlowDelay = 500;

// The low byte is the index that SystemColorRole looks up: 16 gives the palette's Dark colour and
// 18 its ButtonText.
constexpr quint32 kSysBtnShadow = clSystemColor | 16;
constexpr quint32 kSysBtnText = clSystemColor | 18;

struct Hls {
    int h = 0;
    int l = 0;
    int s = 0;
};

// Integer conversion with rounding. Pure red (255, 0, 0) has l = (255 * 240 + 255) / 510 = 120, s
// = 240 and h = 0, and HlsToRgb turns that back into pure red. Small losses are normal on other
// colours, since 256 steps are mapped onto 241.
Hls RgbToHls(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    Hls out;
    out.l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    // Greys leave here because the divisions below would fail: diff is 0 for any grey, sum is 0
    // for black, and 2 * kRgbMax - sum is 0 for white. Saturation stays 0, which is what HlsToRgb
    // tests, so the hue set here has no effect on the colour.
    if (cMax == cMin) {
        out.h = kHlsMax * 2 / 3; // undefined hue
        return out;
    }
    const int sum = cMax + cMin;
    const int diff = cMax - cMin;
    // The two halves need different divisors: the largest spread possible at a given lightness
    // shrinks towards black in the lower half and towards white in the upper half.
    if (out.l <= kHlsMax / 2)
        out.s = (diff * kHlsMax + sum / 2) / sum;
    else
        out.s = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
    // The distance of a channel from the largest one, on a scale of 0 to 40. The largest channel
    // itself gets 0, and the smallest gets 40.
    const int rd = ((cMax - r) * (kHlsMax / 6) + diff / 2) / diff;
    const int gd = ((cMax - g) * (kHlsMax / 6) + diff / 2) / diff;
    const int bd = ((cMax - b) * (kHlsMax / 6) + diff / 2) / diff;
    // The largest channel picks the third of the circle, red being tested first on a tie. Yellow
    // (255, 255, 0) has rd = gd = 0 and bd = 40, which gives hue 40, halfway between red at 0 and
    // green at 80.
    if (r == cMax)
        out.h = bd - gd;
    else if (g == cMax)
        out.h = kHlsMax / 3 + rd - bd;
    else
        out.h = 2 * kHlsMax / 3 + gd - rd;
    // Reds that lean to blue come out negative. (255, 0, 128) has bd = 20 and gd = 40, so -20
    // becomes 220.
    if (out.h < 0)
        out.h += kHlsMax;
    if (out.h > kHlsMax)
        out.h -= kHlsMax;
    return out;
}

// One channel as a function of hue: it climbs from n1 to n2 over 0 to 40, holds n2 up to 120,
// falls back until 160 and stays at n1 for the rest. With n1 = 60, n2 = 180 and hue 20 the result
// is 60 + (120 * 20 + 20) / 40 = 120. The caller shifts the hue by 80 either way, so one wrap in
// each direction is enough.
int HueToRgb(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    if (hue < kHlsMax / 6)
        return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
    if (hue < kHlsMax / 2)
        return n2;
    if (hue < kHlsMax * 2 / 3)
        return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
    return n1;
}

QRgb HlsToRgb(Hls c)
{
    // The division truncates, so a grey may come back a step darker: 128 has lightness 120 and
    // returns as 127. White, at 240, returns as 255.
    if (c.s == 0) {
        const int v = c.l * kRgbMax / kHlsMax;
        return qRgb(v, v, v);
    }
    // m2 is the highest channel value and m1 the lowest, both on the 240 scale, with the lightness
    // as their mean. For pure red (l 120, s 240) m2 is 240 and m1 is 0.
    const int m2 = c.l <= kHlsMax / 2 ? (c.l * (kHlsMax + c.s) + kHlsMax / 2) / kHlsMax
                                      : c.l + c.s - (c.l * c.s + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * c.l - m2;
    auto channel = [&](int hue) {
        // The clamp keeps rounding in the steps before from pushing a channel out of a byte.
        return std::clamp((HueToRgb(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax, 0, 255);
    };
    return qRgb(channel(c.h + kHlsMax / 3), channel(c.h), channel(c.h - kHlsMax / 3));
}

// Takes the index without its system colour tag. An index that is not listed, such as 25, gets the
// window colour, so there is a usable role for any number.
QPalette::ColorRole SystemColorRole(int index)
{
    switch (index) {
    case 0: return QPalette::Button;            // clScrollBar
    case 2: return QPalette::Highlight;         // clActiveCaption
    case 5: return QPalette::Base;              // clWindow
    case 6: return QPalette::Shadow;            // clWindowFrame
    case 7: return QPalette::WindowText;        // clMenuText
    case 8: return QPalette::Text;              // clWindowText
    case 9: return QPalette::HighlightedText;   // clCaptionText
    case 12: return QPalette::Mid;              // clAppWorkSpace
    case 13: return QPalette::Highlight;        // clHighlight
    case 14: return QPalette::HighlightedText;  // clHighlightText
    case 15: return QPalette::Button;           // clBtnFace
    case 16: return QPalette::Dark;             // clBtnShadow
    case 17: return QPalette::PlaceholderText;  // clGrayText
    case 18: return QPalette::ButtonText;       // clBtnText
    case 19: return QPalette::WindowText;       // clInactiveCaptionText
    case 20: return QPalette::Light;            // clBtnHighlight
    case 21: return QPalette::Shadow;           // cl3DDkShadow
    case 22: return QPalette::Midlight;         // cl3DLight
    case 23: return QPalette::ToolTipText;      // clInfoText
    case 24: return QPalette::ToolTipBase;      // clInfoBk
    case 26: return QPalette::Link;             // clHotLight
    default: return QPalette::Window;           // the backgrounds, borders and menus
    }
}

// nearbyint follows the current rounding mode, which by default sends a tie to the even neighbour:
// 22.5 becomes 22 and 23.5 becomes 24.
qint32 RoundHalfEven(double v)
{
    return qint32(std::nearbyint(v));
}

// Music repeat signs of our own: a thick and a thin bar with two dots after them (begin) or
// before them (end). The large images have round dots; the small ones have no room for that.
QImage DrawLoopMarker(bool begin, int size)
{
    // The measures are multiples of an eighth of the size, so the end sign mirrors the begin sign.
    // At size 16 the begin sign has its thick bar at x 2 to 5, the thin one at 8 to 9 and the dots
    // at 12 to 15; the end sign has them at 10 to 13, 6 to 7 and 0 to 3.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QColor color = begin ? QColor(0x1E, 0x6F, 0xD9) : QColor(0xD9, 0x53, 0x1E);
    const int unit = size / 8;
    const int thick = 2 * unit;
    const int top = unit;
    const int height = size - 2 * unit;
    const int dot = 2 * unit;
    const int thickX = begin ? unit : size - unit - thick;
    const int thinX = begin ? thickX + thick + unit : thickX - 2 * unit;
    const int dotX = begin ? thinX + 2 * unit : thinX - 2 * unit - dot + unit;
    p.fillRect(thickX, top, thick, height, color);
    p.fillRect(thinX, top, unit, height, color);
    const QRect dots[2] = {QRect(dotX, size / 2 - dot - unit / 2, dot, dot), QRect(dotX, size / 2 + unit / 2, dot, dot)};
    for (const QRect& d : dots) {
        if (size < 32) {
            p.fillRect(d, color);
            continue;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(d);
    }
    return image;
}

// Maps list ids to the controls that exist right now. The constructor adds an entry and the
// destructor takes it out, so looking up the id of a destroyed list gives a null pointer and not a
// dangling one. There is no lock, as widgets belong to the GUI thread.
QHash<quint64, TAblaufPlanControl*>& LiveLists()
{
    static QHash<quint64, TAblaufPlanControl*> lists;
    return lists;
}

// Counts up from 1 and does not reuse a number, so the id of a destroyed list cannot come to mean
// a later one.
quint64 NextListId()
{
    static quint64 next = 0;
    return ++next;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colours and artwork

QRgb PaletteColor(quint32 color, const QPalette& palette)
{
    // These two values stand for "no colour of its own" and get the normal text colour. They are
    // tested before the system colour tag, so that they do not end up in the index lookup.
    if (color == clNone || color == clDefault)
        return palette.color(QPalette::WindowText).rgb();
    if ((color & 0xFF000000u) == clSystemColor)
        return palette.color(SystemColorRole(int(color & 0xFFu))).rgb();
    const quint32 rgb = ColorToRGB(color);
    // The lowest byte is red and the third is blue, the reverse of QRgb, so 0x0000FF is pure red
    // here.
    return qRgb(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

// Shifts the lightness on the 240 scale; a negative amount darkens. White at -25 goes from 240 to
// 215 and comes out as grey 228. The clamp makes a dark colour stop at black.
QRgb GetShadowColor(QRgb color, int luminance)
{
    Hls hls = RgbToHls(color);
    hls.l = std::clamp(hls.l + luminance, 0, kHlsMax);
    return HlsToRgb(hls);
}

int ColorLightness(QRgb color)
{
    return RgbToHls(color).l;
}

// The images are drawn at the first call and shared from then on. An unknown name gives a null
// image, so a name built in LoadLoopImages has to match one of these keys exactly.
QImage LoopMarkerImage(const QString& name)
{
    static const QHash<QString, QImage> images = {
        {QStringLiteral("AblaufplanLoopBegin16"), DrawLoopMarker(true, 16)},
        {QStringLiteral("AblaufplanLoopEnd16"), DrawLoopMarker(false, 16)},
        {QStringLiteral("AblaufplanLoopBegin32"), DrawLoopMarker(true, 32)},
        {QStringLiteral("AblaufplanLoopEnd32"), DrawLoopMarker(false, 32)},
    };
    return images.value(name);
}

// With an empty value the caption comes back as it is, placeholder included. Otherwise all
// occurrences are replaced: "Part %s" with "3" reads "Part 3".
QString FormatCaption(const QString& caption, const QString& fmtValue)
{
    if (fmtValue.isEmpty() || !caption.contains(QLatin1StringView("%s")))
        return caption;
    QString text = caption;
    return text.replace(QLatin1StringView("%s"), fmtValue);
}

// ---------------------------------------------------------------------------------------
// TAblaufPlanImageList

TAblaufPlanImageList::TAblaufPlanImageList(int width, int height, QObject* parent)
    : QObject(parent), FWidth(width), FHeight(height)
{
}

// Images of another size are stretched to the list's size without regard to their proportions,
// because DrawButton lays out the caption by the list's Width() and Height() alone. Returns the
// index of the new image.
int TAblaufPlanImageList::Add(const QImage& image)
{
    FImages.append(image.size() == QSize(FWidth, FHeight)
                       ? image
                       : image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    emit Changed();
    return Count() - 1;
}

void TAblaufPlanImageList::Clear()
{
    FImages.clear();
    emit Changed();
}

// An index outside the list draws nothing, so an item may hold an index whose image has been
// cleared.
void TAblaufPlanImageList::Draw(QPainter& painter, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        painter.drawImage(x, y, FImages[index]);
}

// ---------------------------------------------------------------------------------------
// Drag payload

QByteArray TScheduleDragPayload::Encode() const
{
    QJsonArray ids;
    for (qint32 id : ItemIds)
        ids.append(id);
    // The process and list numbers travel as text: a JSON number read as a double is exact only up
    // to 2^53, while these may use 64 bits. Item ids have 32 bits and go as plain numbers.
    const QJsonObject o{{QStringLiteral("process"), QString::number(ProcessId)},
                        {QStringLiteral("list"), QString::number(ListId)},
                        {QStringLiteral("drag"), DragItemId},
                        {QStringLiteral("items"), ids}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Gives a payload only if the whole text has the expected form. A missing process or list becomes
// an empty string, which does not convert to a number, and a single item that is not a number
// rejects the rest as well.
std::optional<TScheduleDragPayload> TScheduleDragPayload::Decode(const QByteArray& bytes)
{
    // The shift binds tighter than the comparison, so the limit is 1,048,576 bytes. Longer data is
    // turned away before it is parsed.
    if (bytes.size() > 1 << 20)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    TScheduleDragPayload p;
    bool ok = false;
    p.ProcessId = o.value(QStringLiteral("process")).toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    p.ListId = o.value(QStringLiteral("list")).toString().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QJsonValue drag = o.value(QStringLiteral("drag"));
    if (!drag.isDouble())
        return std::nullopt;
    // A number that is no whole 32-bit integer, such as 1.5, becomes -1, the value CurrentItemId
    // uses for "no item".
    p.DragItemId = drag.toInt(-1);
    const QJsonValue items = o.value(QStringLiteral("items"));
    if (!items.isArray())
        return std::nullopt;
    for (const QJsonValue& v : items.toArray()) {
        if (!v.isDouble())
            return std::nullopt;
        p.ItemIds.append(v.toInt(-1));
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// TAblaufPlanControl: set-up and properties

TAblaufPlanControl::TAblaufPlanControl(QWidget* parent)
    : QAbstractScrollArea(parent), FListId(NextListId()), FColor(clWindow), FDefaultBtnColor(clBtnFace)
{
    LiveLists().insert(FListId, this);
    FClock = [] {
        // One timer serves all the lists and starts at the first reading. StopEdgeScroll sets the
        // last step to 0, so with the added million the time passed is far above the longest delay
        // of 500 and the first line of an edge scroll comes without a wait.
        static QElapsedTimer timer;
        if (!timer.isValid())
            timer.start();
        return timer.elapsed() + 1'000'000; // never near the start value of the last step
    };
    FEdgeTimer = new QTimer(this);
    FEdgeTimer->setSingleShot(true);
    connect(FEdgeTimer, &QTimer::timeout, this, &TAblaufPlanControl::EdgeScrollTick);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    // User action on the scroll bar arrives here. Scroll writes the value back with the bar's
    // signals blocked, so the two do not call each other in a circle.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { Scroll(scTrack, value); });
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    SetBorderStyle(bsSingle);
    LoadLoopImages();
    resize(100, 100);
    UpdateLayout();
}

TAblaufPlanControl::~TAblaufPlanControl()
{
    // From here on a drag that began in this list finds no source in DragSource, so a drop
    // elsewhere does not reach into a destroyed control.
    LiveLists().remove(FListId);
    FEdgeTimer->stop();
}

QColor TAblaufPlanControl::ToQColor(quint32 color) const
{
    return QColor::fromRgb(PaletteColor(color, palette()));
}

void TAblaufPlanControl::SetColor(quint32 value)
{
    if (value == FColor)
        return;
    FColor = value;
    viewport()->update();
}

void TAblaufPlanControl::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    viewport()->update();
}

void TAblaufPlanControl::SetItemIndex(qint32 value)
{
    if (value == FItemIndex)
        return;
    // Choosing another current item drops a multiple selection, except while RemoveSelected is
    // deleting: ItemRemoving can lead here, and clearing the flags then would spare the items that
    // its loop has not reached yet.
    if (FAllowMultiSelect && !FRemoving)
        ClearSelection();
    const qint32 old = FItemIndex;
    FItemIndex = value;
    UpdateButton(old);
    UpdateButton(value);
    ScrollIntoView(value);
}

void TAblaufPlanControl::SetButtonHeight(qint32 value)
{
    // Compares and stores the unscaled height. CalcButtonHeight applies the scale whenever pixels
    // are needed.
    if (value == ButtonHeight())
        return;
    TAblaufPlan::SetButtonHeight(value);
    UpdateLayout();
    viewport()->update();
}

// Has no test for an unchanged value, so that the constructor's call sets up the frame even if the
// field already holds that style.
void TAblaufPlanControl::SetBorderStyle(TBorderStyle value)
{
    FBorderStyle = value;
    setFrameStyle(value == bsSingle ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
}

void TAblaufPlanControl::SetImages(TAblaufPlanImageList* value)
{
    if (value == FImages)
        return;
    if (FImages)
        disconnect(FImages, nullptr, this, nullptr);
    FImages = value;
    if (value) {
        connect(value, &TAblaufPlanImageList::Changed, viewport(), qOverload<>(&QWidget::update));
        connect(value, &QObject::destroyed, viewport(), qOverload<>(&QWidget::update));
    }
    viewport()->update();
}

// The update count must go down again even if Assign throws. Left above zero, it would make
// ItemsChanged and ScrollIntoView return early from then on.
void TAblaufPlanControl::SetItems(const TAblaufPlanItems& value)
{
    Items().BeginUpdate();
    try {
        Items().Assign(value);
    } catch (...) {
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
}

void TAblaufPlanControl::SetAllowMultiSelect(bool value)
{
    FAllowMultiSelect = value;
    if (!value)
        ClearSelection();
}

// 96 pixels per inch is a scale of 1. The factor replaces the previous one and is not multiplied
// with it: 144 gives 1.5, whatever was set before.
void TAblaufPlanControl::ScaleForPPI(int newPPI)
{
    FScale = double(newPPI) / 96.0;
    LoadLoopImages();
    UpdateLayout();
    viewport()->update();
}

void TAblaufPlanControl::ChangeScale(int m, int d)
{
    // A zero divisor leaves the scale as it is. Otherwise the quotient becomes the new scale, so 3
    // and 2 give 1.5.
    if (d == 0)
        return;
    FScale = double(m) / double(d);
    UpdateLayout();
    viewport()->update();
}

void TAblaufPlanControl::LoadLoopImages()
{
    // DrawButton stretches the chosen image to 16 pixels times the scale. At 1.5 the small one is
    // enlarged to 24, and at 1.75 the large one is reduced to 28.
    const QString size = FScale >= 1.7 ? QStringLiteral("32") : QStringLiteral("16");
    FLoopBegin = LoopMarkerImage(QStringLiteral("AblaufplanLoopBegin") + size);
    FLoopEnd = LoopMarkerImage(QStringLiteral("AblaufplanLoopEnd") + size);
}

// ---------------------------------------------------------------------------------------
// Change notifications from the items

void TAblaufPlanControl::ItemsChanged(TAblaufPlanItem* itemOrNullForAll)
{
    // The modified mark is set before the early return, so changes within an update batch or a
    // reorder count too. Layout, repaint and autosave are left out there; Sort, MoveItem and
    // MoveSelection see to the repaint and the autosave themselves after clearing FReordering.
    SetModified(true);
    if (Items().UpdateCount() > 0 || FReordering)
        return;
    if (itemOrNullForAll) {
        UpdateButton(itemOrNullForAll->Index());
    } else {
        // Items may have gone without telling (a cleared list): no current item past the end.
        if (FItemIndex >= Items().Count())
            FItemIndex = -1;
        UpdateLayout();
        viewport()->update();
    }
    if (!Loading() && OnAutoSaveNeeded)
        OnAutoSaveNeeded(*this);
}

void TAblaufPlanControl::ItemsClearing()
{
    // A load or an assignment replaces every item: no index may point into the new list
    // (a held button would be clicked, RemoveSelected would free an item nobody chose).
    if (FItemIndex != -1) {
        // Set directly and not through SetItemIndex, which would also clear the selection flags of
        // items that are about to be replaced.
        const qint32 old = FItemIndex;
        FItemIndex = -1;
        UpdateButton(old);
    }
    FDownIndex = -1;
    FDragIndex = -1;
    RemoveInsertionPoints();
    if (FDropPosition >= 0)
        FDropPosition = -2; // files still dragged over the list: no position until they move
    // Comes last because it may call OnHotButton; a handler then finds the other indexes already
    // cleared.
    SetHotIndex(-1);
}

// Keeps the current index on the same item, and relies on the leaving item still knowing its
// position. With item 5 current, removing 2 makes it 4, removing 5 makes it -1 and removing 7
// leaves it alone.
void TAblaufPlanControl::ItemRemoving(TAblaufPlanItem& item)
{
    const qint32 index = item.Index();
    if (index < 0 || FItemIndex < 0)
        return;
    if (index == FItemIndex)
        SetItemIndex(-1);
    else if (index < FItemIndex)
        SetItemIndex(FItemIndex - 1);
}

// ---------------------------------------------------------------------------------------
// Geometry, layout and scrolling

qint32 TAblaufPlanControl::CalcButtonHeight() const
{
    return RoundHalfEven(double(ButtonHeight()) * FScale);
}

// Counts whole rows only: a viewport of 100 pixels holds 4 buttons of 22. The test for a positive
// height avoids a division by zero.
qint32 TAblaufPlanControl::ButtonsPerView() const
{
    const qint32 h = CalcButtonHeight();
    return h > 0 ? viewport()->height() / h : 0;
}

// The rectangle may lie outside the viewport: hidden items above get a negative top. An index
// equal to the item count is allowed and gives the place right behind the last item, which
// TargetIndexAt uses.
QRect TAblaufPlanControl::GetButtonRect(qint32 index) const
{
    const qint32 h = CalcButtonHeight();
    return QRect(0, (index - FHiddenItems) * h, viewport()->width(), h);
}

qint32 TAblaufPlanControl::ItemAtPos(int x, int y) const
{
    // The client area, not the outer size: with a frame the last rows would hit a button
    // cut off at the bottom.
    const int width = viewport()->width();
    const int height = viewport()->height();
    if (x < 0 || x >= width || y < 0 || y >= height)
        return -1;
    const qint32 h = CalcButtonHeight();
    if (h <= 0)
        return -1;
    const qint32 row = y / h;
    const qint32 index = FHiddenItems + row;
    if (index >= Items().Count())
        return -1;
    // A row that is cut off at the bottom is not painted, so it must not be hit either. With 100
    // pixels and rows of 22, the fifth row would end at 110, and y from 88 on gives -1.
    if ((row + 1) * h > height)
        return -1;
    return index;
}

void TAblaufPlanControl::UpdateLayout()
{
    // Changing the scroll bar policy can resize the viewport, and resizeEvent calls this method
    // again. The flag stops that inner call before it works with half-set values.
    if (FInLayout)
        return;
    FInLayout = true;
    const qint32 v = ButtonsPerView();
    const qint32 n = Items().Count();
    if (n <= v) {
        FScrollBarMax = 0;
        FScrollRangeMax = 0;
        FHiddenItems = 0;
        FScrollBarShown = false;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        // Closes the gap when the list got shorter or the view taller. With 10 items, 4 rows and 8
        // hidden, the offset goes back to 6, so the last item sits in the last row.
        if (FHiddenItems + v > n)
            FHiddenItems = std::max(0, n - v);
        const qint32 total = n + 1; // one empty row to drop behind the last item
        const qint32 page = std::min(v, total);
        FPageAmount = page;
        // The extra row lets the user scroll one step beyond the last item. 10 items and 4 rows
        // give a total of 11 and a largest offset of 7, at which the last row is empty.
        FScrollBarMax = total - page;
        FScrollRangeMax = total - 1;
        FHiddenItems = std::min(FHiddenItems, FScrollBarMax);
        QScrollBar* bar = verticalScrollBar();
        // The range and value below are set from FHiddenItems, so the bar must not report them
        // back to Scroll as if the user had moved it.
        const QSignalBlocker block(bar);
        bar->setRange(0, FScrollBarMax);
        bar->setPageStep(std::max(1, page));
        bar->setValue(FHiddenItems);
        FScrollBarShown = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    FInLayout = false;
}

// Works out the new offset, keeps it between 0 and FScrollBarMax, and moves the bar and repaints
// only if it changed. The position counts for scPosition and scTrack; the other codes ignore it.
void TAblaufPlanControl::Scroll(TScrollCode code, qint32 position)
{
    qint32 f = FHiddenItems;
    switch (code) {
    case scLineUp:
        if (f >= 1)
            --f;
        break;
    case scLineDown:
        if (f < FScrollBarMax)
            ++f;
        break;
    case scPageUp:
        f = std::max(0, f - FPageAmount);
        break;
    case scPageDown:
        f = std::min(FScrollBarMax, f + FPageAmount);
        break;
    case scPosition:
    case scTrack:
        f = std::clamp(position, 0, FScrollBarMax);
        break;
    case scTop:
        f = 0;
        break;
    case scBottom:
        f = FScrollBarMax;
        break;
    case scEndScroll:
        break;
    }
    if (f == FHiddenItems)
        return;
    FHiddenItems = f;
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(f);
    viewport()->update();
}

void TAblaufPlanControl::scrollContentsBy(int, int)
{
    // The scroll bar's value is followed through Scroll; the viewport is painted anew.
}

void TAblaufPlanControl::ScrollIntoView(qint32 index)
{
    // In an update batch the layout does not follow the items yet, so the offset would be computed
    // from old limits.
    if (Items().UpdateCount() > 0 || !ValidIndex(index))
        return;
    const qint32 v = ButtonsPerView();
    if (index >= FHiddenItems) {
        // Stops as soon as the item is the last whole row: with 4 rows and 2 hidden, index 8 ends
        // at 5 hidden. The second condition ends the loop when Scroll cannot go further.
        while (FHiddenItems + v <= index && FHiddenItems < FScrollBarMax)
            Scroll(scLineDown);
    } else {
        // Goes one line further than needed, so that the item before the wanted one shows as well:
        // coming from 6 hidden, index 3 stops at 2. Index 0 stops at the top.
        while (FHiddenItems >= index && FHiddenItems > 0)
            Scroll(scLineUp);
    }
}

void TAblaufPlanControl::MouseScrollDown()
{
    Scroll(scPosition, std::min(FHiddenItems + 3, FScrollBarMax));
}

void TAblaufPlanControl::MouseScrollUp()
{
    Scroll(scPosition, std::max(FHiddenItems - 3, 0));
}

// The batch keeps the changes made by the callback from causing a layout and repaint item by item,
// and it is closed again if the callback throws.
void TAblaufPlanControl::UpdateIcons()
{
    Items().BeginUpdate();
    try {
        for (qint32 i = 0; i < Items().Count(); ++i)
            if (OnItemUpdateIcon)
                OnItemUpdateIcon(*this, *Items().GetItem(i));
    } catch (...) {
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
}

void TAblaufPlanControl::UpdateButton(qint32 index)
{
    if (ValidIndex(index))
        viewport()->update(GetButtonRect(index));
}

void TAblaufPlanControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateLayout();
}

bool TAblaufPlanControl::viewportEvent(QEvent* event)
{
    // Without this the last button under the pointer would stay highlighted after the pointer has
    // left, as no further move event arrives.
    if (event->type() == QEvent::Leave) {
        FMouseInControl = false;
        SetHotIndex(-1);
        DoMouseLeave();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------------------
// Painting

void TAblaufPlanControl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    Paint(painter);
}

void TAblaufPlanControl::Paint(QPainter& canvas)
{
    const QColor background = ToQColor(FColor);
    const int width = viewport()->width();
    const int height = viewport()->height();
    const qint32 count = Items().Count();
    // The viewport does not fill its own background, so this method has to cover its whole area,
    // here and below the last button.
    if (count == 0) {
        canvas.fillRect(0, 0, width, height, background);
        return;
    }
    const qint32 h = CalcButtonHeight();
    const qint32 perView = ButtonsPerView();
    int y = 0;
    for (qint32 i = FHiddenItems, drawn = 0; i < count && drawn < perView; ++i, ++drawn) {
        int state = 0;
        // A held button looks pressed only while the pointer is on it. Moving off shows it raised
        // again, which matches mouseReleaseEvent, where a release elsewhere is no click.
        if (i == FHotIndex)
            state = i == FDownIndex ? kBtnHot | kBtnPressed : kBtnHot;
        if (i == FItemIndex)
            state |= kBtnCurrent;
        // A gap is marked from both sides: for gap 3, row 3 gets the line above and row 2 the line
        // below. For the gap after the last item no row matches FInsertTop, and the line below the
        // last item remains.
        if (i == FInsertTop)
            state |= kBtnInsertAbove;
        else if (i == FInsertBottom)
            state |= kBtnInsertBelow;
        DrawButton(i, canvas, state, QRect(0, y, width, h));
        y += h;
    }
    if (y < height)
        canvas.fillRect(0, y, width, height - y, background);
}

// Draws one button into the given rectangle, which need not be its place in the list:
// StartItemDrag uses the same code for the drag picture. The index only selects the item, and hot,
// pressed, current and insertion marks come from the state bits.
void TAblaufPlanControl::DrawButton(qint32 index, QPainter& canvas, int state, QRect rect)
{
    if (!ValidIndex(index))
        return;
    const TAblaufPlanItem& item = *Items().GetItem(index);
    const QPalette& pal = palette();
    QFont font = this->font();
    const bool label = item.IsLabel();
    const bool current = state & kBtnCurrent;
    const bool pressed = (state & kBtnPressed) && !label;
    const quint32 baseColor = item.BGColor() == clDefault ? FDefaultBtnColor : item.BGColor();
    const QRgb base = PaletteColor(baseColor, pal);

    // The first case that fits decides: label, current, pressed, then normal. A label keeps its
    // plain face and is neither pressed nor framed.
    QRgb face = base;
    QRgb fontColor = pal.color(QPalette::WindowText).rgb();
    if (label) {
        face = base;
    } else if (current) {
        face = GetShadowColor(base, -25);
        fontColor = PaletteColor(kSysBtnText, pal);
    } else if (pressed) {
        // Buttons in the default colour take the system's shadow colour when pressed. Buttons with
        // a colour of their own are darkened from it, so they stay recognisable.
        face = baseColor == FDefaultBtnColor ? PaletteColor(kSysBtnShadow, pal) : GetShadowColor(base, -40);
        fontColor = PaletteColor(FDefaultBtnColor, pal);
    } else {
        fontColor = PaletteColor(kSysBtnText, pal);
    }
    // Replaces the face chosen above, pressed included, but not that of the current item, whose
    // stronger shade of -25 must stay distinct from the -15 of a selected one.
    if (item.Selected() && !current)
        face = GetShadowColor(base, -15);

    // Must follow the last change of the face, from which the frame is derived. A face of
    // lightness 200 gets a frame of about 175, and of about 125 under the pointer.
    QRgb frame = GetShadowColor(face, -25);
    canvas.fillRect(rect, QColor::fromRgb(face));
    // Windows-style edges: right and bottom lie just outside.
    int l = rect.left() + 2;
    int t = rect.top() + 1;
    int r = rect.left() + rect.width() - 2;
    int b = rect.top() + rect.height() - 1;
    if ((state & kBtnHot) && !pressed && !label)
        frame = GetShadowColor(frame, -50);
    if (!label && r > l && b > t) {
        const QColor fc = QColor::fromRgb(frame);
        canvas.fillRect(l, t, r - l, 1, fc);
        canvas.fillRect(l, b - 1, r - l, 1, fc);
        canvas.fillRect(l, t, 1, b - t, fc);
        canvas.fillRect(r - 1, t, 1, b - t, fc);
    }

    const QFontMetrics metrics(font);
    // Centres the text, but does not let it start above the frame when the font is higher than the
    // button. Pressed buttons move text and icon by one pixel.
    int textTop = std::max(t, t + ((b - t) - metrics.height()) / 2);
    int x = l + 4;
    if (pressed) {
        ++textTop;
        ++x;
    }

    int iconOffset = 0;
    // The range test covers both items without an icon and indexes the image list no longer has.
    // In these cases the caption starts at the left edge without an offset.
    if (FImages && item.ImageIndex() >= 0 && item.ImageIndex() < FImages->Count()) {
        const int iconTop = std::max(t, t + ((b - t) - FImages->Height()) / 2) + (pressed ? 1 : 0);
        FImages->Draw(canvas, x, iconTop, item.ImageIndex());
        iconOffset = FImages->Width() + 2;
        if (FAlignment == taLeftJustify)
            iconOffset += metrics.horizontalAdvance(QLatin1Char(' '));
    }

    if (state & (kBtnInsertAbove | kBtnInsertBelow)) {
        const QColor mark = QColor::fromRgb(PaletteColor(kSysBtnText, pal));
        canvas.save();
        canvas.setPen(mark);
        canvas.setBrush(mark);
        canvas.setRenderHint(QPainter::Antialiasing, false);
        auto triangle = [&](QPoint a, QPoint c, QPoint d) {
            const QPoint points[3] = {a, c, d};
            canvas.drawPolygon(points, 3);
        };
        if (state & kBtnInsertAbove) {
            // The mark above takes the first pixel line of the row and the mark below the last
            // one, so the two neighbours of a gap together show one line two pixels thick.
            canvas.fillRect(l, t - 1, r - l, 1, mark);
            triangle({l, t}, {l + 1, t}, {l, t + 1});
            triangle({r - l + 1, t}, {r - l, t}, {r - l + 1, t + 1});
        } else {
            canvas.fillRect(l, b, r - l, 1, mark);
            triangle({l, b - 1}, {l + 1, b - 1}, {l, b - 2});
            triangle({r - l + 1, b - 1}, {r - l, b - 1}, {r - l + 1, b - 2});
        }
        canvas.restore();
    }

    const QString caption = FormatCaption(item.Caption(), item.CaptionFmtValue());
    // A text colour of the item's own wins over the one chosen for its state.
    if (item.Color() != clNone)
        fontColor = PaletteColor(item.Color(), pal);
    font.setBold(!item.Used());
    canvas.save();
    canvas.setFont(font);
    canvas.setPen(QColor::fromRgb(fontColor));
    const QRect textRect(QPoint(x + iconOffset, textTop), QPoint(r - 2, b - 2));
    // Measured after the font may have turned bold. With the normal metrics a bold caption would
    // seem narrower than it is and be cut off without dots.
    const QFontMetrics boldMetrics(font);
    const QString shown = boldMetrics.elidedText(caption, Qt::ElideRight, std::max(0, textRect.width()));
    const Qt::Alignment align = FAlignment == taLeftJustify    ? Qt::AlignLeft
                                : FAlignment == taRightJustify ? Qt::AlignRight
                                                               : Qt::AlignHCenter;
    canvas.drawText(textRect, int(align | Qt::AlignTop | Qt::TextSingleLine), shown);
    canvas.restore();

    const int s = RoundHalfEven(16.0 * FScale);
    // Sits at the right edge and is centred vertically. It is drawn after the caption and so
    // covers the end of a long one. An item with both flags gets the end sign over the begin sign.
    const QRect marker(r - s, t + ((b - t) - s) / 2, s, s);
    if (item.Props() & kLoopBegin)
        canvas.drawImage(marker, FLoopBegin);
    if (item.Props() & kLoopEnd)
        canvas.drawImage(marker, FLoopEnd);

    // The count belongs to the item that closes the loop and vanishes at zero. The small font is
    // copied from the caption's, so its bold must be switched off.
    if (item.LoopsRemaining() > 0 && (item.Props() & kLoopEnd)) {
        canvas.save();
        QFont small = font;
        small.setPointSize(6);
        small.setBold(false);
        small.setItalic(false);
        small.setUnderline(false);
        small.setStrikeOut(false);
        canvas.setFont(small);
        canvas.setPen(Qt::black);
        canvas.drawText(QRect(QPoint(l, t), QPoint(r - 2, b - 1)), int(Qt::AlignRight | Qt::AlignTop),
                        QString::number(item.LoopsRemaining()));
        canvas.restore();
    }
}

// ---------------------------------------------------------------------------------------
// Selection and list operations

qint32 TAblaufPlanControl::SelCount() const
{
    qint32 n = 0;
    for (qint32 i = 0; i < Items().Count(); ++i)
        n += Items().GetItem(i)->Selected() ? 1 : 0;
    return n;
}

void TAblaufPlanControl::DeselectAll()
{
    ClearSelection();
}

void TAblaufPlanControl::ClearSelection()
{
    for (qint32 i = 0; i < Items().Count(); ++i)
        Items().GetItem(i)->SetSelected(false);
}

qint32 TAblaufPlanControl::Add(const QString& caption, const QString& fileName, quint32 color, qint32 index)
{
    if (FAllowMultiSelect)
        ClearSelection();
    Items().BeginUpdate();
    TAblaufPlanItem* item = nullptr;
    try {
        item = Items().Add();
        item->SetCaption(caption);
        item->SetFileName(fileName);
        item->SetColor(color);
        item->SetUsed(false);
        // The item is first appended and then moved to its place by the same AddItem call that
        // MoveItem uses. With -1 it stays at the end.
        if (index != -1)
            Items().AddItem(item, index);
    } catch (...) {
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
    // Read at the very end, because the position may have changed since the item was added.
    return item->Index();
}

void TAblaufPlanControl::RemoveSelected()
{
    qint32 lowest = -1;
    FRemoving = true;
    Items().BeginUpdate();
    // Runs backwards, so a deletion shifts only positions that have already been looked at. It
    // also leaves the smallest deleted index in lowest.
    for (qint32 i = Items().Count() - 1; i >= 0; --i) {
        TAblaufPlanItem* item = Items().GetItem(i);
        if (item->SelectedOrItemIndex()) {
            delete item;
            lowest = i;
        }
    }
    Items().EndUpdate();
    FRemoving = false;
    if (lowest < 0)
        return;
    // Has to come after EndUpdate, since ScrollIntoView does nothing during a batch. Deleting the
    // last of 7 items gives min(6, 5) = 5, the new last one; an emptied list gives -1, and nothing
    // is scrolled.
    ScrollIntoView(std::min(lowest, Items().Count() - 1));
}

void TAblaufPlanControl::Sort()
{
    // Positions mean nothing after sorting, so the current item is remembered by its id and looked
    // up again afterwards.
    const qint32 currentId = CurrentItemId();
    FReordering = true;
    Items().Sort();
    FReordering = false;
    RestoreCurrentItem(currentId);
    viewport()->update();
    if (OnAutoSaveNeeded)
        OnAutoSaveNeeded(*this);
}

// Looks back for the loop's begin and then ahead for its end; both ends belong to the loop. With
// the begin at 2 and the end at 5, indexes 2 to 5 are inside and 6 is not. A begin with no end
// behind it makes no loop.
bool TAblaufPlanControl::ItemIdxInLoop(qint32 idx) const
{
    if (!ValidIndex(idx))
        return false;
    bool opened = false;
    for (qint32 i = idx; i >= 0; --i) {
        const TAblaufplanItemProps props = Items().GetItem(i)->Props();
        // An end before the asked item closes whatever loop came earlier. The item itself is
        // exempt, as it may be the end of its own loop.
        if (i < idx && (props & kLoopEnd))
            return false;
        if (props & kLoopBegin) {
            opened = true;
            break;
        }
    }
    if (!opened)
        return false;
    for (qint32 i = idx; i < Items().Count(); ++i)
        if (Items().GetItem(i)->Props() & kLoopEnd)
            return true;
    return false;
}

// Returns a gap between items, from 0 (before the first) to the item count (behind the last), or
// -1 for no target. In a row from 22 to 43, y up to 33 means the gap before it and from 34 on the
// one after it. An empty list gives 0, and a cut-off row gives -1.
qint32 TAblaufPlanControl::TargetIndexAt(int x, int y) const
{
    const qint32 count = Items().Count();
    qint32 p = ItemAtPos(x, y);
    if (p == -1 && y >= GetButtonRect(count).top())
        p = count;
    if (p == -1 || p == count)
        return p;
    const QRect r = GetButtonRect(p);
    return y > r.top() + r.height() / 2 ? p + 1 : p;
}

void TAblaufPlanControl::SetInsertionPoints(qint32 insertionIndex)
{
    // The pointer sends many moves within one gap, and this test avoids repainting for them.
    if (insertionIndex == FInsertTop)
        return;
    RemoveInsertionPoints();
    FInsertTop = insertionIndex;
    FInsertBottom = insertionIndex - 1;
    UpdateButton(FInsertTop);
    UpdateButton(FInsertBottom);
}

void TAblaufPlanControl::RemoveInsertionPoints()
{
    if (FInsertTop != -1) {
        const qint32 old = FInsertTop;
        FInsertTop = -1;
        UpdateButton(old);
    }
    if (FInsertBottom != -1) {
        const qint32 old = FInsertBottom;
        FInsertBottom = -1;
        UpdateButton(old);
    }
}

void TAblaufPlanControl::InsertFiles(QStringList fileNames, qint32 index)
{
    std::stable_sort(fileNames.begin(), fileNames.end(),
                     [](const QString& a, const QString& b) { return CompareScheduleText(a, b) < 0; });
    // Inserting every name at one position from the last to the first leaves them in
    // ascending order there; "no position" means the end, in the same order.
    if (index == -1)
        index = Items().Count();
    for (qint32 i = qint32(fileNames.size()) - 1; i >= 0; --i) {
        // The callback can change these three variables, and whatever it leaves in them goes into
        // the new item. Inserting a, b and c at 2 adds c first and a last, so they end at 2, 3 and
        // 4.
        QString caption = ExtractFileNameWithoutExt(fileNames[i]);
        QString fileName = fileNames[i];
        quint32 color = clNone;
        if (OnBeforeInsertFile)
            OnBeforeInsertFile(*this, caption, fileName, color);
        Add(caption, fileName, color, index);
    }
}

qint32 TAblaufPlanControl::CurrentItemId() const
{
    return ValidIndex(FItemIndex) ? Items().GetItem(FItemIndex)->ID() : -1;
}

void TAblaufPlanControl::RestoreCurrentItem(qint32 id)
{
    // Without the setter's side effects: the same item stays current, wherever it went.
    if (const TAblaufPlanItem* item = id >= 0 ? Items().FindItemID(id) : nullptr)
        FItemIndex = item->Index();
}

// The target is the position the item has after the move, not a gap; ItemDragDrop converts between
// the two. FReordering keeps the move from being reported as an ordinary change, so repaint,
// OnReorderButton and OnAutoSaveNeeded follow here.
void TAblaufPlanControl::MoveItem(qint32 from, qint32 to)
{
    const qint32 currentId = CurrentItemId();
    FReordering = true;
    Items().AddItem(Items().GetItem(from), to);
    RestoreCurrentItem(currentId);
    FReordering = false;
    viewport()->update();
    if (OnReorderButton)
        OnReorderButton(*this, from, to);
    if (OnAutoSaveNeeded)
        OnAutoSaveNeeded(*this);
}

void TAblaufPlanControl::MoveSelection(qint32 target)
{
    const qint32 currentId = CurrentItemId();
    FReordering = true;
    // Collects pointers first, because the positions shift with each move while the pointers stay
    // valid.
    QList<TAblaufPlanItem*> moving;
    for (qint32 i = 0; i < Items().Count(); ++i)
        if (Items().GetItem(i)->SelectedOrItemIndex())
            moving.append(Items().GetItem(i));
    qint32 p = target;
    for (TAblaufPlanItem* item : moving) {
        // An item taken from before the gap moves the gap up by one. With A to G, B and F moving
        // to gap 4, B goes to 3 and F to 4, giving A C D B F E G. A target of -1 moves nothing.
        if (item->Index() < p)
            --p;
        if (p != -1) {
            Items().AddItem(item, p);
            ++p;
        }
    }
    RestoreCurrentItem(currentId);
    FReordering = false;
    viewport()->update();
    if (OnAutoSaveNeeded)
        OnAutoSaveNeeded(*this);
}

// ---------------------------------------------------------------------------------------
// Mouse

void TAblaufPlanControl::DoButtonClicked(qint32 index)
{
    if (OnButtonClicked)
        OnButtonClicked(*this, index, ValidIndex(index) ? Items().GetItem(index) : nullptr);
}

void TAblaufPlanControl::DoHotButton()
{
    if (OnHotButton)
        OnHotButton(*this, FHotIndex);
}

void TAblaufPlanControl::DoMouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(*this);
}

// The callback runs on a change only, after the new index is stored, and gets -1 when no button is
// under the pointer any more.
void TAblaufPlanControl::SetHotIndex(qint32 index)
{
    if (index == FHotIndex)
        return;
    UpdateButton(FHotIndex);
    FHotIndex = index;
    UpdateButton(index);
    DoHotButton();
}

void TAblaufPlanControl::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mousePressEvent(event);
    // The base class marks the event as ignored, which would send it on to the parent widget, so
    // it is accepted after that call.
    event->accept();
    const QPoint pos = event->position().toPoint();
    const qint32 idx = ItemAtPos(pos.x(), pos.y());
    if (OnButtonMouseDown)
        OnButtonMouseDown(*this, idx, ValidIndex(idx) ? Items().GetItem(idx) : nullptr, event->button(),
                          event->modifiers(), pos.x(), pos.y());
    // The handler may have changed the list: look the item up again.
    const TAblaufPlanItem* item = ValidIndex(idx) ? Items().GetItem(idx) : nullptr;
    // A plain press outside the selection clears it. A press on a selected item must leave it, as
    // this may be the start of dragging the whole selection; if no drag follows, the release
    // clears it.
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && FAllowMultiSelect
        && (!item || !item->SelectedOrItemIndex()))
        ClearSelection();
    if (event->button() == Qt::LeftButton) {
        FDragStarted = false;
        FDownIndex = item ? idx : -1;
        if (item) {
            FDragIndex = idx;
            FDragStart = pos;
            UpdateButton(idx);
        }
    }
}

void TAblaufPlanControl::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseMoveEvent(event);
    event->accept();
    const QPoint pos = event->position().toPoint();
    const int threshold = QApplication::startDragDistance();
    // A drag starts once the pointer has gone the system's distance along either axis. Smaller
    // movements still count as a click.
    if (FDragIndex != -1 && (event->buttons() & Qt::LeftButton)
        && (std::abs(pos.x() - FDragStart.x()) >= threshold || std::abs(pos.y() - FDragStart.y()) >= threshold)) {
        // StartItemDrag works out the picture's hot spot from this point, so it has to be stored
        // before the call.
        FDragStart = pos;
        FDownIndex = -1;
        SetHotIndex(-1);
        FDragStarted = true;
        StartItemDrag();
        // The drag has run to its end by now and this control may be gone, so no member may be
        // touched here.
        return;
    }
    SetHotIndex(ItemAtPos(pos.x(), pos.y()));
    FMouseInControl = true;
}

void TAblaufPlanControl::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (!FDragStarted) {
        const QPoint pos = event->position().toPoint();
        const qint32 idx = FDownIndex;
        FDownIndex = -1;
        FDragIndex = -1;
        if (idx != -1 && ValidIndex(idx) && ItemAtPos(pos.x(), pos.y()) == idx && !Items().GetItem(idx)->IsLabel()) {
            // Other modifier bits, such as the one for the keypad, are masked out so that the
            // exact comparisons below work. With multiple selection on, combinations like Shift
            // and Control together do nothing.
            const Qt::KeyboardModifiers mods =
                event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (mods == Qt::NoModifier || !FAllowMultiSelect) {
                if (FAllowMultiSelect)
                    ClearSelection();
                UpdateButton(idx);
                // The callback runs before the current index changes, so it can still see which
                // item was current before the click.
                DoButtonClicked(idx);
                if (ValidIndex(idx)) // the handler may have changed the list
                    SetItemIndex(idx);
            } else if (mods == Qt::ControlModifier) {
                if (idx == FItemIndex)
                    UpdateButton(idx);
                else
                    Items().GetItem(idx)->SetSelected(!Items().GetItem(idx)->Selected());
            } else if (mods == Qt::ShiftModifier) {
                ClearSelection();
                // Selects from the current item to the clicked one in either direction. Without a
                // current item the range begins at -1, which is skipped, so a click on 3 selects 0
                // to 3.
                for (qint32 i = std::min(idx, FItemIndex); i <= std::max(idx, FItemIndex); ++i) {
                    if (i == -1 || !ValidIndex(i))
                        continue;
                    if (i == FItemIndex)
                        UpdateButton(i);
                    else
                        Items().GetItem(i)->SetSelected(true);
                }
            }
        } else if (idx != -1) {
            UpdateButton(idx);
        }
        // Follows a left release that ends no drag, even over an empty area or a label.
        if (OnClick)
            OnClick(*this);
    }
    FDragStarted = false;
}

void TAblaufPlanControl::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // Fine-grained wheels send less than the 120 units of a full notch, so the remainder is kept:
    // three events of 50 make one step and leave 30. The remainder keeps its sign, so turning back
    // is counted correctly.
    FWheelDelta += event->angleDelta().y();
    const int steps = FWheelDelta / 120;
    FWheelDelta %= 120;
    if (steps == 0)
        return;
    // The rows move under a pointer that stands still, so the highlight would otherwise end up on
    // another item.
    SetHotIndex(-1);
    if (FScrollBarMax <= 0)
        return;
    const bool page = event->modifiers() & Qt::ControlModifier;
    const TScrollCode code = steps > 0 ? (page ? scPageUp : scLineUp) : (page ? scPageDown : scLineDown);
    for (int i = 0; i < std::abs(steps); ++i)
        Scroll(code);
}

void TAblaufPlanControl::contextMenuEvent(QContextMenuEvent* event)
{
    const qint32 idx = ItemAtPos(event->pos().x(), event->pos().y());
    // Without a callback, or if it does not report the event as handled, the event stays
    // unaccepted and Qt offers it to the parent widget.
    if (!OnContextPopup) {
        event->ignore();
        return;
    }
    bool handled = false;
    OnContextPopup(*this, idx, ValidIndex(idx) ? Items().GetItem(idx) : nullptr, event->pos(), handled);
    event->setAccepted(handled);
}

// ---------------------------------------------------------------------------------------
// Dragging items within a list and between lists

void TAblaufPlanControl::StartItemDrag()
{
    TScheduleDragPayload payload;
    payload.ProcessId = QCoreApplication::applicationPid();
    payload.ListId = FListId;
    if (ValidIndex(FDragIndex))
        payload.DragItemId = Items().GetItem(FDragIndex)->ID();
    // The list of ids is filled only for a real multiple selection. With an empty list the
    // receiver falls back on DragItemId.
    if (SelCount() > 1)
        for (qint32 i = 0; i < Items().Count(); ++i)
            if (Items().GetItem(i)->SelectedOrItemIndex())
                payload.ItemIds.append(Items().GetItem(i)->ID());
    auto* data = new QMimeData;
    data->setData(QLatin1StringView(kScheduleItemsMimeType), payload.Encode());

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (ValidIndex(FDragIndex)) {
        const QRect button = GetButtonRect(FDragIndex);
        QPixmap image(button.size());
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed over.
            QPainter painter(&image);
            DrawButton(FDragIndex, painter, kBtnDragImage | (FDragIndex == FItemIndex ? kBtnCurrent : 0),
                       QRect(QPoint(0, 0), button.size()));
        }
        drag->setPixmap(image);
        const int threshold = QApplication::startDragDistance();
        // Puts the picture under the pointer where the button was grabbed, less the drag distance.
        // With a button at (0, 44), a start at (60, 58) and a distance of 10, the hot spot is (50,
        // 4).
        drag->setHotSpot(FDragStart - button.topLeft() - QPoint(threshold, threshold));
    }
    // A drag runs its own event loop, in which this control can be destroyed. The clean-up below
    // may run only if it still exists.
    const QPointer<TAblaufPlanControl> alive(this);
    if (FDragRunner) {
        FDragRunner(*drag);
        delete drag;
    } else {
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction); // Qt frees the drag
    }
    if (!alive)
        return;
    FDragIndex = -1;
    RemoveInsertionPoints();
    StopEdgeScroll();
}

TAblaufPlanControl* TAblaufPlanControl::DragSource(const QMimeData* data, TScheduleDragPayload* payload) const
{
    if (!data || !data->hasFormat(QLatin1StringView(kScheduleItemsMimeType)))
        return nullptr;
    const auto decoded = TScheduleDragPayload::Decode(data->data(QLatin1StringView(kScheduleItemsMimeType)));
    // List ids are counted anew in each process, so another process may well have a list with the
    // same number. Its drags are turned down here.
    if (!decoded || decoded->ProcessId != QCoreApplication::applicationPid())
        return nullptr;
    TAblaufPlanControl* source = LiveLists().value(decoded->ListId);
    if (source && payload)
        *payload = *decoded;
    return source;
}

bool TAblaufPlanControl::ItemDragOver(TAblaufPlanControl& source, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    // Kept for EdgeScrollTick, which also runs from the timer, when no event supplies a position.
    FEdgePos = pos;
    if (EdgeScrollDirection(pos) != 0) {
        RemoveInsertionPoints();
        if (!FEdgeTimer->isActive())
            EdgeScrollTick();
    } else {
        StopEdgeScroll();
    }
    // Computed after a possible edge scroll, since that changes which item lies under the pointer.
    const qint32 p = TargetIndexAt(pos.x(), pos.y());
    bool accept;
    if (&source != this) {
        accept = p != -1;
    } else {
        FCopyDrag = modifiers & Qt::ControlModifier;
        // Moving an item to the gap before or after itself changes nothing: when item 3 is
        // dragged, gaps 3 and 4 are refused. For a copy both are valid targets.
        accept = p != -1 && (FCopyDrag || (p != FDragIndex && p != FDragIndex + 1 && Items().Count() > 1));
    }
    // No gap is marked while the edge scroll is running, as the rows are about to move on. The
    // drop is still accepted.
    if (accept && !FEdgeTimer->isActive())
        SetInsertionPoints(p);
    else
        RemoveInsertionPoints();
    return accept;
}

void TAblaufPlanControl::ItemDragDrop(TAblaufPlanControl& source, const TScheduleDragPayload& payload, QPoint pos)
{
    RemoveInsertionPoints();
    StopEdgeScroll();
    if (&source == this) {
        if (FCopyDrag && ValidIndex(FDragIndex)) {
            const TAblaufPlanItem& dragged = *Items().GetItem(FDragIndex);
            // The copy is appended and then takes the place of the dragged item, so the code below
            // moves the copy and the original stays where it is.
            TAblaufPlanItem* copy = Items().Add();
            copy->Assign(dragged);
            FDragIndex = copy->Index();
        }
        qint32 p = TargetIndexAt(pos.x(), pos.y());
        // If the dragged item is part of the selection, the selection moves as a whole; otherwise
        // the item moves alone.
        if (!ValidIndex(FDragIndex) || Items().GetItem(FDragIndex)->SelectedOrItemIndex()) {
            MoveSelection(p);
        } else {
            // Turns a gap into a final position: taking the item out shifts later gaps up by one,
            // so item 1 dropped at gap 4 ends at 3.
            if (FDragIndex < p)
                --p;
            if (p != -1)
                MoveItem(FDragIndex, p);
        }
        FDragIndex = -1;
        return;
    }
    // From another list: copies; the source keeps its items.
    const qint32 p = TargetIndexAt(pos.x(), pos.y());
    QList<const TAblaufPlanItem*> copies;
    if (!payload.ItemIds.isEmpty()) {
        // Ids whose item has left the source list since the drag began are passed over.
        for (qint32 id : payload.ItemIds)
            if (const TAblaufPlanItem* item = source.Items().FindItemID(id))
                copies.append(item);
    } else if (const TAblaufPlanItem* item = source.Items().FindItemID(payload.DragItemId)) {
        copies.append(item);
    }
    Items().BeginUpdate();
    try {
        qint32 at = p;
        for (const TAblaufPlanItem* item : copies) {
            TAblaufPlanItem* added = Items().Insert(at);
            added->Assign(*item);
            // Moving on by one keeps the order of the copies: three dropped at 2 land at 2, 3 and
            // 4. A position of -1 is handed on unchanged.
            if (at >= 0)
                ++at;
        }
    } catch (...) {
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
}

int TAblaufPlanControl::EdgeScrollDirection(QPoint pos) const
{
    const int width = viewport()->width();
    const int height = viewport()->height();
    if (pos.x() < 0 || pos.x() > width)
        return 0;
    // The list must still have room to scroll in that direction. In a viewport 100 pixels high, y
    // from 94 to 100 scrolls down and y from 0 to 6 scrolls up.
    if (FHiddenItems < FScrollBarMax && pos.y() >= height - kEdgeBand && pos.y() <= height)
        return 1;
    if (FHiddenItems > 0 && pos.y() >= 0 && pos.y() <= kEdgeBand)
        return -1;
    return 0;
}

// The clock has to count milliseconds. One that starts near 0 makes even the first line wait,
// because the last step is reset to 0.
void TAblaufPlanControl::SetClock(std::function<qint64()> clock)
{
    FClock = std::move(clock);
}

void TAblaufPlanControl::EdgeScrollTick()
{
    // Each step reads the clock t; when less than the delay has passed since the last
    // reading r it waits for the rest; r := t (the reading before the wait); then one line.
    // So after the first line two lines come per delay: the one after the wait, and one at
    // once, since by then a whole delay has passed since r. The waiting is this timer.
    for (;;) {
        // Looked up again after every line: at the end of the list the direction becomes 0, and
        // the loop stops.
        const int direction = EdgeScrollDirection(FEdgePos);
        if (direction == 0) {
            StopEdgeScroll();
            return;
        }
        const qint64 now = FClock();
        if (FEdgeWaiting) {
            // The timer may fire a little early, or the method may be called meanwhile; then only
            // the rest is waited for.
            if (now < FEdgeDue) {
                FEdgeTimer->start(int(FEdgeDue - now));
                return;
            }
            FEdgeWaiting = false;
        } else {
            const int height = viewport()->height();
            // The outer pixels of the band scroll faster. At a height of 100 these are y 97 to 100
            // at the bottom and 0 to 3 at the top.
            const bool fast =
                direction > 0 ? FEdgePos.y() >= height - kEdgeFastBand : FEdgePos.y() < kEdgeFastBand + 1;
            const qint64 delay = fast ? kEdgeFastDelay : kEdgeSlowDelay;
            const qint64 passed = now - FEdgeLast;
            FEdgeLast = now;
            // With a delay of 500 and the first reading at 1,000,000, one line comes at once and
            // the next pass waits until 1,000,500. Then two lines follow, and the wait runs until
            // 1,001,000.
            if (passed < delay) {
                FEdgeWaiting = true;
                FEdgeDue = now + (delay - passed);
                FEdgeTimer->start(int(delay - passed));
                return;
            }
        }
        Scroll(direction > 0 ? scLineDown : scLineUp);
    }
}

void TAblaufPlanControl::StopEdgeScroll()
{
    FEdgeTimer->stop();
    FEdgeWaiting = false;
    FEdgeLast = 0; // the next time the pointer enters a band, the first line comes at once
}

// ---------------------------------------------------------------------------------------
// Drag and drop events: schedule items, or files from other programs

void TAblaufPlanControl::dragEnterEvent(QDragEnterEvent* event)
{
    // Schedule items are tested before files. The kind found here is kept in FDragKind and steers
    // the move and drop events.
    if (DragSource(event->mimeData(), nullptr)) {
        FDragKind = DragKind::Items;
        event->accept();
        return;
    }
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        FDragKind = DragKind::Files;
        // -2 means that no position has been worked out yet, and FileDrop refuses it. -1 is
        // different: InsertFiles reads it as the end of the list.
        FDropPosition = -2;
        event->setDropAction(FileDropAction(event->possibleActions()));
        event->accept();
        return;
    }
    FDragKind = DragKind::None;
    event->ignore();
}

void TAblaufPlanControl::dragMoveEvent(QDragMoveEvent* event)
{
    if (FDragKind == DragKind::Files) {
        FileDragOver(event);
        return;
    }
    // The source is looked up again on each move, as it may have been destroyed since the drag
    // entered.
    TAblaufPlanControl* source = FDragKind == DragKind::Items ? DragSource(event->mimeData(), nullptr) : nullptr;
    if (!source) {
        event->ignore();
        return;
    }
    const bool accept = ItemDragOver(*source, event->position().toPoint(), event->modifiers());
    if (accept) {
        event->setDropAction(source != this || FCopyDrag ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TAblaufPlanControl::dragLeaveEvent(QDragLeaveEvent* event)
{
    // FDragIndex is left alone, since a drag of this list's own item may come back. StartItemDrag
    // resets it when the drag is over.
    if (FDragKind == DragKind::Files)
        EndFileDrag();
    RemoveInsertionPoints();
    StopEdgeScroll();
    FDragKind = DragKind::None;
    event->accept();
}

void TAblaufPlanControl::dropEvent(QDropEvent* event)
{
    // Reset before anything else, so the early returns below cannot leave a finished drag's kind
    // behind.
    const DragKind kind = FDragKind;
    FDragKind = DragKind::None;
    if (kind == DragKind::Files) {
        FileDrop(event);
        return;
    }
    TScheduleDragPayload payload;
    TAblaufPlanControl* source = kind == DragKind::Items ? DragSource(event->mimeData(), &payload) : nullptr;
    if (!source) {
        RemoveInsertionPoints();
        event->ignore();
        return;
    }
    // Control may have been pressed or released since the last move event, so the choice between
    // copy and move is made again here.
    if (source == this)
        FCopyDrag = event->modifiers() & Qt::ControlModifier;
    event->setDropAction(source != this || FCopyDrag ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    ItemDragDrop(*source, payload, event->position().toPoint());
}

// A link is preferred to a copy. A move is not offered, so the other program has no reason to
// delete its files after the drop.
Qt::DropAction TAblaufPlanControl::FileDropAction(Qt::DropActions offered) const
{
    if (offered & Qt::LinkAction)
        return Qt::LinkAction;
    if (offered & Qt::CopyAction)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

void TAblaufPlanControl::FileDragOver(QDragMoveEvent* event)
{
    Qt::DropAction effect = FileDropAction(event->possibleActions());
    const QPoint pos = event->position().toPoint();
    const qint32 p = TargetIndexAt(pos.x(), pos.y());
    // A modifier key or the right button switches off both unmodified-drag refusals below.
    const bool modified = (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
                          || (event->buttons() & Qt::RightButton);
    if (p == FDragIndex && FDragIndex != -1 && !modified) {
        RemoveInsertionPoints();
        effect = Qt::IgnoreAction;
        FDropPosition = -2;
    } else if (p != FDropPosition) {
        if (p != -1 && effect != Qt::IgnoreAction) {
            SetInsertionPoints(p);
            FDropPosition = p;
        } else if (p == -1) {
            // No target under the pointer: a mark left from before would point elsewhere.
            RemoveInsertionPoints();
            FDropPosition = p;
        }
    } else if (p == -1 && FItemIndex != -1 && !modified) {
        effect = Qt::IgnoreAction;
    }
    if (effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

void TAblaufPlanControl::FileDrop(QDropEvent* event)
{
    const Qt::DropAction effect = FileDropAction(event->possibleActions());
    // Read before EndFileDrag, which sets the field back to -2.
    const qint32 position = FDropPosition;
    EndFileDrag();
    if (position == -2 || effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    QStringList files;
    TQKClipboard::GetFilesFromIDataObject(files, event->mimeData());
    event->setDropAction(effect);
    event->accept();
    if (!files.isEmpty())
        InsertFiles(files, position);
}

// Shared by leaving and dropping, so both end with the scroll timer stopped, the marks gone and no
// position stored.
void TAblaufPlanControl::EndFileDrag()
{
    StopEdgeScroll();
    RemoveInsertionPoints();
    FDropPosition = -2;
}

} // namespace tunelog
