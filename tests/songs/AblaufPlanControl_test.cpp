// The schedule list control: geometry and scrolling, painting, selection by mouse, dragging
// items within and between lists, files dropped from other programs, edge scrolling.
#include "songs/gui/AblaufPlanControl.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

using namespace tunelog;

namespace {

// The exact opaque colours the tests look for in the painted loop markers. CountPixels compares
// for equality, so a pixel blended with the button face does not count.
constexpr QRgb kBeginMarker = 0xFF1E6FD9;
constexpr QRgb kEndMarker = 0xFFD9531E;

// A shown list without frame, so the client area is the given size.
struct List {
    // Builds a list whose captions and file names carry the item's original index, so the order
    // after an operation can be read straight from Captions(). The tests' numbers build on the
    // default button height of 24: a height of 200 leaves 8 whole rows, a height of 100 leaves 4
    // rows and a strip of 4 pixels.
    explicit List(int count, int width = 200, int height = 200)
    {
        control.SetBorderStyle(TAblaufPlanControl::bsNone);
        control.resize(width, height);
        for (int i = 0; i < count; ++i) {
            TAblaufPlanItem* item = control.Items().Add();
            item->SetCaption(QString::number(i));
            // A file name makes the item a button. With an empty one it is a label, which is
            // painted without a frame and cannot be made current by a click.
            item->SetFileName(QStringLiteral("/songs/%1.sng").arg(i));
        }
        control.show();
        // Has to come last: changing an item sets Modified, so without this reset a test that
        // expects Modified after an operation would pass because of the set-up alone.
        control.SetModified(false);
    }

    QStringList Captions() const
    {
        QStringList out;
        for (qint32 i = 0; i < control.Items().Count(); ++i)
            out << control.Items().GetItem(i)->Caption();
        return out;
    }
    // Reports the marked items only. The current item is kept apart in ItemIndex() and is missing
    // here unless it is marked too: after a click on 1 and a Shift click on 4 the result is 2, 3,
    // 4.
    QList<qint32> SelectedIndexes() const
    {
        QList<qint32> out;
        for (qint32 i = 0; i < control.Items().Count(); ++i)
            if (control.Items().GetItem(i)->Selected())
                out << i;
        return out;
    }
    // GetButtonRect gives coordinates of the viewport, so mouse and drag events have to be sent
    // there and not to the control itself.
    QWidget* Client() const { return control.viewport(); }
    // The index may equal the item count: the rectangle is then the empty row behind the last
    // item, which the drag tests use as a target for appending.
    QPoint Center(qint32 index) const { return control.GetButtonRect(index).center(); }
    // Three pixels below the button's top edge, so a drop here means "before this button". For
    // button 2 at height 24 that is y = 48 + 3 = 51.
    QPoint UpperHalf(qint32 index) const { return control.GetButtonRect(index).topLeft() + QPoint(20, 3); }
    // Three pixels above the last row, so a drop here means "behind this button".
    // QRect::bottomLeft lies on the last row inside the rectangle: for button 2 at height 24 that
    // is y = 71 - 3 = 68.
    QPoint LowerHalf(qint32 index) const { return control.GetButtonRect(index).bottomLeft() + QPoint(20, -3); }

    // Press and release at the same point, so this is a click and cannot turn into a drag.
    void Click(qint32 index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(Client(), Qt::LeftButton, modifiers, Center(index));
    }

    TAblaufPlanControl control;
};

// Stands in for the window system's drag loop: the drag enters `target` where it started,
// moves to `to` and is dropped there when the move was accepted.
struct DragTo {
    QWidget* target = nullptr;
    // In the coordinates of `target`, not of the list where the mouse was pressed. The two differ
    // when a drag goes from one list to another.
    QPoint from;
    QPoint to;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Both results stay false when an earlier step is refused, so `dropped` being true also tells
    // that enter and move were accepted.
    bool moveAccepted = false;
    bool dropped = false;

    // Called by the control through its drag runner with the drag it has prepared. The events go
    // out synchronously with the drag's own mime data, so the payload under test is the one the
    // source list really made. Both copy and move are offered; the target chooses according to
    // `modifiers`.
    void operator()(QDrag& drag)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(from, actions, drag.mimeData(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &enter);
        // A target that refuses the enter gets no further event of this drag, neither a move nor a
        // leave.
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(to, actions, drag.mimeData(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &move);
        moveAccepted = move.isAccepted();
        if (!moveAccepted) {
            // A refused move ends in a leave instead of a drop. That gives the target its chance
            // to clear insertion marks and its drop state, which the tests check afterwards.
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return;
        }
        QDropEvent drop(to, actions, drag.mimeData(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &drop);
        dropped = drop.isAccepted();
    }
};

// Presses on button `index`, moves far enough to start a drag and releases.
void Drag(List& list, qint32 index, DragTo& plan)
{
    // Fills in the start point, so callers can leave `from` empty in their DragTo.
    plan.from = list.Center(index);
    // The runner holds a reference: results are written into the caller's `plan`, and the runner
    // stays installed after this function returns. `plan` therefore has to live until the list
    // gets another runner or is dragged no more.
    list.control.SetDragRunner([&plan](QDrag& drag) { plan(drag); });
    QTest::mousePress(list.Client(), Qt::LeftButton, Qt::NoModifier, plan.from);
    // One pixel beyond startDragDistance(), because a shorter move with the button held still
    // counts as part of a click.
    QTest::mouseMove(list.Client(), plan.from + QPoint(0, QApplication::startDragDistance() + 1));
    QTest::mouseRelease(list.Client(), Qt::LeftButton, Qt::NoModifier, plan.to);
}

// The caller owns the result. Drag events only point to their mime data, so it has to outlive the
// events built from it and be freed afterwards, by a unique_ptr in the tests that use this.
QMimeData* FilesData(const QStringList& names)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(name);
    data->setUrls(urls);
    return data;
}

// Calls Paint directly on an image of the viewport's size, so pixel positions equal client
// coordinates. The magenta ground makes a spot that Paint leaves out differ from the expected
// button and background colours.
QImage Render(TAblaufPlanControl& control)
{
    QImage image(control.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    control.Paint(painter);
    return image;
}

// Counts the pixels of exactly this colour, alpha included, on one side of `inside`: with `within`
// true those in the rectangle, with false those outside it. The second form proves that nothing
// was painted beyond the rectangle.
int CountPixels(const QImage& image, QRgb color, const QRect& inside, bool within)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color && inside.contains(x, y) == within)
                ++n;
    return n;
}

} // namespace

TEST(AblaufPlanControl, GeometryAndScrolling)
{
    // 100 / 24 gives 4 whole buttons and 4 pixels left over. The width of 120 belongs to the
    // control; the scroll bar takes its part of it.
    List list(10, 120, 100);
    TAblaufPlanControl& c = list.control;
    ASSERT_EQ(c.viewport()->height(), 100);
    EXPECT_EQ(c.CalcButtonHeight(), 24);
    EXPECT_EQ(c.ButtonsPerView(), 4);
    EXPECT_TRUE(c.ScrollBarShown());
    EXPECT_EQ(c.ScrollRangeMax(), 10) << "ten items and the empty row";
    EXPECT_EQ(c.PageAmount(), 4);
    // The last first row is 10 - 4 + 1 = 7: rows 7, 8, 9 and the empty row 10 then fill the view,
    // so a drop behind the last item can be reached.
    EXPECT_EQ(c.ScrollBarMax(), 7);
    EXPECT_EQ(c.verticalScrollBar()->maximum(), 7);
    EXPECT_EQ(c.verticalScrollBar()->pageStep(), 4);

    EXPECT_EQ(c.ItemAtPos(5, 99), -1) << "the 4-pixel strip below the fourth button";
    // 95 / 24 = 3, the last pixel row of the fourth button. One pixel further down the cut-off
    // fifth row begins, which belongs to no item.
    EXPECT_EQ(c.ItemAtPos(5, 95), 3);
    EXPECT_EQ(c.ItemAtPos(c.viewport()->width(), 5), -1) << "the client width, not the control's";

    // The steps build on one another, so their order matters. `position` is used by scTrack only.
    // A page is 4 rows: from 1 to 5, then 9 is cut to the maximum of 7, and back from 7 to 3. Line
    // steps at either end stay where they are.
    const struct {
        TAblaufPlanControl::TScrollCode code;
        qint32 position;
        qint32 first;
    } steps[] = {
        {TAblaufPlanControl::scLineDown, 0, 1}, {TAblaufPlanControl::scPageDown, 0, 5},
        {TAblaufPlanControl::scPageDown, 0, 7}, {TAblaufPlanControl::scLineDown, 0, 7},
        {TAblaufPlanControl::scPageUp, 0, 3},   {TAblaufPlanControl::scTrack, 6, 6},
        {TAblaufPlanControl::scTop, 0, 0},      {TAblaufPlanControl::scLineUp, 0, 0},
        {TAblaufPlanControl::scBottom, 0, 7},
    };
    for (const auto& s : steps) {
        c.Scroll(s.code, s.position);
        EXPECT_EQ(c.FirstVisible(), s.first) << s.code;
        // The Qt scroll bar has to follow when the position is changed by code, or the next user
        // action on the bar would start from an old value.
        EXPECT_EQ(c.verticalScrollBar()->value(), s.first);
    }
    // At the bottom: items 7, 8 and 9 and one empty row.
    EXPECT_EQ(c.ItemAtPos(5, 0), 7);
    // 48 / 24 = 2, so this is the third visible row: 7 + 2 = 9. The row at y 72 would be index 10,
    // which has no item. ItemAtPos answers -1 there while TargetIndexAt still offers 10 as a place
    // to drop.
    EXPECT_EQ(c.ItemAtPos(5, 48), 9);
    EXPECT_EQ(c.ItemAtPos(5, 72), -1);
    EXPECT_EQ(c.TargetIndexAt(5, 80), 10) << "the empty row takes a drop behind the last item";

    // The view starts at 7 here. Item 1 lies above it, so the view goes to 1 - 1 = 0 and leaves
    // one button in sight before the item.
    c.ScrollIntoView(1);
    EXPECT_EQ(c.FirstVisible(), 0) << "an item above becomes the second visible button";
    // From a view of 0 to 3, item 8 lies below: 8 - 4 + 1 = 5, and the rows 5 to 8 are shown.
    c.ScrollIntoView(8);
    EXPECT_EQ(c.FirstVisible(), 5) << "an item below becomes the last visible button";
    // Down from 5 ends at the maximum of 7; up from 7 goes three lines to 4.
    c.MouseScrollDown();
    EXPECT_EQ(c.FirstVisible(), 7);
    c.MouseScrollUp();
    EXPECT_EQ(c.FirstVisible(), 4);

    // A wheel delta of -120 is one notch towards the user. It moves a single line, from 4 to 5;
    // with Ctrl held a notch moves a whole page, from 5 to 1.
    QWheelEvent down(QPointF(5, 5), c.viewport()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.viewport(), &down);
    EXPECT_EQ(c.FirstVisible(), 5);
    QWheelEvent pageUp(QPointF(5, 5), c.viewport()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.viewport(), &pageUp);
    EXPECT_EQ(c.FirstVisible(), 1);

    // Fewer items than fit: no scroll bar, everything from the top.
    c.RemoveSelected();
    // Nothing is current or marked here, so RemoveSelected has left the ten items alone and seven
    // deletions leave three. Deleting an item takes it out of the collection, which is why index 0
    // names the next one each time. The view stood at 1 and has to return to 0 because the new
    // maximum is 0.
    for (qint32 i = 0; i < 7; ++i)
        delete c.Items().GetItem(0);
    EXPECT_EQ(c.Items().Count(), 3);
    EXPECT_FALSE(c.ScrollBarShown());
    EXPECT_EQ(c.FirstVisible(), 0);
    EXPECT_EQ(c.ScrollBarMax(), 0);
}

TEST(AblaufPlanControl, ScaleFromPixelsPerInch)
{
    List list(3);
    TAblaufPlanControl& c = list.control;
    const struct {
        int ppi;
        double scale;
        int buttonHeight;
    } cases[] = {{96, 1.0, 24}, {144, 1.5, 36}, {120, 1.25, 30}, {192, 2.0, 48}};
    // The scale is the pixels per inch divided by 96: 120 / 96 = 1.25, and 24 x 1.25 = 30. Each
    // call sets the scale anew and does not multiply the one before.
    for (const auto& s : cases) {
        c.ScaleForPPI(s.ppi);
        EXPECT_EQ(c.Scale(), s.scale) << s.ppi;
        EXPECT_EQ(c.CalcButtonHeight(), s.buttonHeight) << s.ppi;
        EXPECT_EQ(c.GetButtonRect(2), QRect(0, 2 * s.buttonHeight, c.viewport()->width(), s.buttonHeight));
    }
    // Sets the scale to 3 / 2. The loop above ended at 2.0, so a call that multiplied would give
    // 3.0 here.
    c.ChangeScale(3, 2);
    EXPECT_EQ(c.Scale(), 1.5);
    // The height is given unscaled. At the current scale of 1.5 it is set to 25, and after the
    // change to 1/2 the button is 25 x 0.5 = 12.5 high before rounding.
    c.SetButtonHeight(25);
    c.ChangeScale(1, 2);
    EXPECT_EQ(c.CalcButtonHeight(), 12) << "12.5 rounds half to even";
    for (const char* name : {"AblaufplanLoopBegin16", "AblaufplanLoopEnd16"})
        EXPECT_EQ(LoopMarkerImage(QLatin1StringView(name)).size(), QSize(16, 16));
    for (const char* name : {"AblaufplanLoopBegin32", "AblaufplanLoopEnd32"})
        EXPECT_EQ(LoopMarkerImage(QLatin1StringView(name)).size(), QSize(32, 32));
}

TEST(AblaufPlanControl, CaptionIsNeverAFormatString)
{
    // The rules the cases pin down: each %s is replaced by the value, an empty value leaves the
    // caption as it is, and other percent signs are plain text. The last case has a value that is
    // itself "%s": the inserted text is not searched again, and %1 is not taken for a QString::arg
    // place.
    const struct {
        const char* caption;
        const char* value;
        const char* shown;
    } cases[] = {
        {"Lied %s", "3", "Lied 3"},
        {"Lied %s", "", "Lied %s"},
        {"%d %s %n", "x", "%d x %n"},
        {"100%", "x", "100%"},
        {"%s + %s", "a", "a + a"},
        {"%1 %s", "%s", "%1 %s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCaption(QLatin1StringView(c.caption), QLatin1StringView(c.value)), QLatin1StringView(c.shown))
            << c.caption;

    // Painting such captions draws them.
    List list(2);
    // The same kind of captions through the painting path, once with a value that looks like a
    // conversion and once without any value.
    list.control.Items().GetItem(0)->SetCaption(QStringLiteral("%d %s %n %x"));
    list.control.Items().GetItem(0)->SetCaptionFmtValue(QStringLiteral("%s"));
    list.control.Items().GetItem(1)->SetCaption(QStringLiteral("%s%s%s%s%s%s%s%s"));
    const QImage image = Render(list.control);
    EXPECT_FALSE(image.isNull());
}

TEST(AblaufPlanControl, PaintedButtons)
{
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // Starts empty so that the scale is set before the first item exists. A height of 200
        // holds five buttons at both scales (5 x 36 = 180) and leaves background below them for
        // the check at 5 * h + 2.
        List list(0, 160, 200);
        TAblaufPlanControl& c = list.control;
        c.ScaleForPPI(int(96 * scale));
        const int h = c.CalcButtonHeight();
        // The items get no caption, so no text can cover the pixels that are sampled.
        for (int i = 0; i < 5; ++i) {
            TAblaufPlanItem* item = c.Items().Add();
            item->SetFileName(QStringLiteral("/s/%1.sng").arg(i));
        }
        c.Items().GetItem(2)->SetSelected(true);
        c.Items().GetItem(3)->SetProps(kLoopBegin);
        c.Items().GetItem(4)->SetFileName(QString()); // a label
        c.Items().GetItem(4)->SetProps(kLoopEnd);
        c.SetItemIndex(1);
        const QImage image = Render(c);

        const QRgb base = PaletteColor(clBtnFace, c.palette());
        // Four pixels from the left and three from the top: inside the frame, where the plain face
        // shows.
        auto faceOf = [&](int index) { return image.pixel(4, index * h + 3); };
        EXPECT_EQ(faceOf(0), base);
        EXPECT_EQ(faceOf(1), GetShadowColor(base, -25)) << "the current item";
        EXPECT_EQ(faceOf(2), GetShadowColor(base, -15)) << "a Selected item";
        // Measures the darkening through ColorLightness as well, so the check does not rest on
        // GetShadowColor alone. The tolerance of 1 takes up the rounding to whole colour values.
        EXPECT_NEAR(ColorLightness(base) - ColorLightness(faceOf(1)), 25, 1);
        EXPECT_NEAR(ColorLightness(base) - ColorLightness(faceOf(2)), 15, 1);
        EXPECT_EQ(image.pixel(2, 0 * h + 1), GetShadowColor(base, -25)) << "the frame of a plain button";
        EXPECT_EQ(image.pixel(2, 4 * h + 1), base) << "a label has no frame";
        EXPECT_EQ(image.pixel(4, 5 * h + 2), PaletteColor(c.Color(), c.palette())) << "background below the buttons";

        // Loop markers: a square of 16 x scale pixels at the right of the shrunk button.
        const int s = int(std::nearbyint(16 * scale));
        // The button is drawn shrunk by one pixel, so its right side is at width - 2. Likewise its
        // top is at 1 and its bottom at h - 1 within the row.
        const int right = c.viewport()->width() - 2;
        for (const auto& [index, color] : {std::pair{3, kBeginMarker}, std::pair{4, kEndMarker}}) {
            const int top = index * h + 1;
            const int bottom = index * h + h - 1;
            // Centred in height and flush right. At scale 1 the height between top and bottom is
            // 22, so (22 - 16) / 2 = 3 and the square starts 4 pixels below the row's top; at 1.5
            // it is (34 - 24) / 2 = 5, so it starts 6 below. With a width of 160 and scale 1 the
            // columns are 142 to 157.
            const QRect square(right - s, top + (bottom - top - s) / 2, s, s);
            EXPECT_GT(CountPixels(image, color, square, true), 0) << index;
            // Counted over the whole image, so this also shows that no other button carries this
            // marker.
            EXPECT_EQ(CountPixels(image, color, square, false), 0) << index;
            // The 16-pixel image fills the whole square, also when scaled up.
            int lowest = -1;
            // Finds the lowest row of the square with marker colour. At scale 1 it has to be row
            // 12 or lower (16 * 13 / 16 - 1). At 1.5 it is row 18 or lower (24 * 13 / 16 = 19,
            // less 1), which an image drawn unscaled at the top of the square could not reach with
            // its 16 rows.
            for (int y = square.top(); y <= square.bottom(); ++y)
                for (int x = square.left(); x <= square.right(); ++x)
                    if (image.pixel(x, y) == color)
                        lowest = std::max(lowest, y - square.top());
            EXPECT_GE(lowest, s * 13 / 16 - 1);
        }

        // A pressed label is drawn like any label; a pressed button moves its face.
        QImage pressed(c.viewport()->width(), h, QImage::Format_ARGB32);
        // One painter draws over the same image again and again. Each DrawButton call has to cover
        // what the one before left, since the image is not cleared in between.
        QPainter painter(&pressed);
        // Item 4 has no file name and is a label: the pressed state changes neither its face nor
        // brings out a frame.
        c.DrawButton(4, painter, kBtnHot | kBtnPressed, QRect(0, 0, pressed.width(), h));
        EXPECT_EQ(pressed.pixel(2, 1), base);
        EXPECT_EQ(pressed.pixel(4, 3), base);
        c.DrawButton(0, painter, kBtnHot | kBtnPressed, QRect(0, 0, pressed.width(), h));
        EXPECT_EQ(pressed.pixel(4, 3), PaletteColor(0xFF000010, c.palette())) << "clBtnShadow";
        // The marks lie in the outermost pixel rows, 0 and h - 1, which the shrunk button leaves
        // free.
        c.DrawButton(0, painter, kBtnInsertAbove, QRect(0, 0, pressed.width(), h));
        EXPECT_EQ(pressed.pixel(10, 0), PaletteColor(0xFF000012, c.palette())) << "the mark above, in clBtnText";
        c.DrawButton(0, painter, kBtnInsertBelow, QRect(0, 0, pressed.width(), h));
        EXPECT_EQ(pressed.pixel(10, h - 1), PaletteColor(0xFF000012, c.palette())) << "the mark below";
    }
}

TEST(AblaufPlanControl, FourButtonsLeaveABackgroundStrip)
{
    // Four buttons of 24 pixels end at row 95, so rows 96 to 99 have to show the control's
    // background colour and nothing of a button.
    List list(4, 120, 100);
    list.control.SetColor(0x00FF00); // lime
    const QImage image = Render(list.control);
    for (int y = 96; y < 100; ++y)
        EXPECT_EQ(image.pixel(50, y), qRgb(0, 255, 0)) << y;
    EXPECT_NE(image.pixel(50, 95), qRgb(0, 255, 0));
}

TEST(AblaufPlanControl, ClicksAndSelection)
{
    List list(5);
    TAblaufPlanControl& c = list.control;
    c.SetAllowMultiSelect(true);
    int clicks = 0;
    QList<qint32> buttons;
    // OnClick belongs to the control and OnButtonClicked to a button. The test counts them apart
    // because a label, or a release on another button, raises only the first.
    c.OnClick = [&](TAblaufPlanControl&) { ++clicks; };
    c.OnButtonClicked = [&](TAblaufPlanControl&, qint32 index, TAblaufPlanItem* item) {
        buttons << index;
        EXPECT_EQ(item, c.Items().GetItem(index));
    };

    list.Click(1);
    EXPECT_EQ(c.ItemIndex(), 1);
    EXPECT_EQ(buttons, QList<qint32>{1});
    // The range runs from the current item 1 to the clicked item 4. The current item is left
    // unmarked, so the marks are 2, 3 and 4 and SelCount() is 3.
    list.Click(4, Qt::ShiftModifier);
    EXPECT_EQ(list.SelectedIndexes(), (QList<qint32>{2, 3, 4}));
    EXPECT_EQ(c.ItemIndex(), 1) << "the current item stays current, unmarked";
    EXPECT_EQ(c.SelCount(), 3);
    // Ctrl toggles a single mark and leaves the current item and the other marks alone.
    list.Click(3, Qt::ControlModifier);
    EXPECT_EQ(list.SelectedIndexes(), (QList<qint32>{2, 4}));
    list.Click(1, Qt::ControlModifier);
    EXPECT_EQ(list.SelectedIndexes(), (QList<qint32>{2, 4})) << "Ctrl on the current item only repaints";
    list.Click(0);
    EXPECT_TRUE(list.SelectedIndexes().isEmpty()) << "a plain click clears the marks";
    EXPECT_EQ(c.ItemIndex(), 0);
    // Five clicks so far, one OnClick for each, including the Ctrl click on the current item that
    // changed nothing.
    EXPECT_EQ(clicks, 5);

    // A label raises OnClick only.
    c.Items().GetItem(2)->SetFileName(QString());
    buttons.clear();
    list.Click(2);
    EXPECT_EQ(clicks, 6);
    EXPECT_TRUE(buttons.isEmpty());
    EXPECT_EQ(c.ItemIndex(), 0);

    // Released elsewhere: no click on a button.
    QTest::mousePress(list.Client(), Qt::LeftButton, Qt::NoModifier, list.Center(3));
    // The press was on 3 and the release is on 4. No button counts as clicked and the current item
    // stays 0, yet the control's own OnClick still comes, so the counter goes from 6 to 7.
    QTest::mouseRelease(list.Client(), Qt::LeftButton, Qt::NoModifier, list.Center(4));
    EXPECT_EQ(c.ItemIndex(), 0);
    EXPECT_EQ(clicks, 7);

    // Without multiple selection modifiers do not matter.
    c.SetAllowMultiSelect(false);
    // With multiple selection off, a Shift click acts like a plain click: it makes the item
    // current and marks nothing.
    list.Click(4, Qt::ShiftModifier);
    EXPECT_EQ(c.ItemIndex(), 4);
    EXPECT_TRUE(list.SelectedIndexes().isEmpty());

    // Mouse presses are reported below the buttons too, with index -1. Five buttons end at y 120,
    // so y 190 hits none.
    QList<qint32> downs;
    c.OnButtonMouseDown = [&](TAblaufPlanControl&, qint32 index, TAblaufPlanItem*, Qt::MouseButton button,
                              Qt::KeyboardModifiers, int, int y) {
        downs << index;
        EXPECT_EQ(button, Qt::LeftButton);
        EXPECT_GE(y, 0);
    };
    list.Click(3);
    QTest::mouseClick(list.Client(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 190));
    EXPECT_EQ(downs, (QList<qint32>{3, -1}));

    // Hot tracking follows the pointer and ends when it leaves.
    QList<qint32> hot;
    c.OnHotButton = [&](TAblaufPlanControl&, qint32 index) { hot << index; };
    // Built by hand with no button held, so the list takes it as hovering and not as the start of
    // a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(list.Center(2)), c.viewport()->mapToGlobal(QPointF(list.Center(2))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c.viewport(), &move);
    EXPECT_EQ(c.HotIndex(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.viewport(), &leave);
    EXPECT_EQ(c.HotIndex(), -1);
    // One report for the change to 2 and one for the change back to none.
    EXPECT_EQ(hot, (QList<qint32>{2, -1}));
}

TEST(AblaufPlanControl, DraggingWithinTheList)
{
    List list(5);
    TAblaufPlanControl& c = list.control;
    QList<std::pair<qint32, qint32>> reorders;
    int autosaves = 0;
    c.OnReorderButton = [&](TAblaufPlanControl&, qint32 from, qint32 to) { reorders << std::pair{from, to}; };
    c.OnAutoSaveNeeded = [&](TAblaufPlanControl&) { ++autosaves; };

    // Onto the upper half of the next button it would not move: refused.
    DragTo refused{list.Client(), {}, list.UpperHalf(3)};
    // The upper half of button 3 stands for insertion position 3, directly behind item 2. Item 2
    // would end up where it already is.
    Drag(list, 2, refused);
    EXPECT_FALSE(refused.moveAccepted);
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "2", "3", "4"}));
    // A refused drag has to leave no trace: neither a dragged index nor an insertion mark.
    EXPECT_EQ(c.DragIndex(), -1);
    EXPECT_EQ(c.InsertTop(), -1);

    // The lower half of button 3 is insertion position 4. Taking item 2 out moves the later items
    // up by one, so it ends at index 3, and OnReorderButton reports the final index: from 2 to 3.
    DragTo lower{list.Client(), {}, list.LowerHalf(3)};
    Drag(list, 2, lower);
    EXPECT_TRUE(lower.dropped);
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "3", "2", "4"}));
    EXPECT_EQ(reorders, (QList<std::pair<qint32, qint32>>{{2, 3}}));
    // Moving an item takes several changes to the collection but must ask for a single save.
    EXPECT_EQ(autosaves, 1);
    EXPECT_TRUE(c.Modified());
    EXPECT_EQ(c.InsertTop(), -1) << "no mark stays after the drop";
    EXPECT_EQ(c.DragIndex(), -1);

    // Ctrl: a copy at the top, the dragged item stays.
    DragTo copy{list.Client(), {}, list.UpperHalf(0), Qt::ControlModifier};
    // Index 3 now holds the item with caption "2", after the move above. The copy goes in at 0 and
    // pushes the original to index 4, which is why the IDs at 0 and 4 are compared: a copy needs
    // an ID of its own.
    Drag(list, 3, copy);
    EXPECT_TRUE(copy.dropped);
    EXPECT_EQ(list.Captions(), (QStringList{"2", "0", "1", "3", "2", "4"}));
    EXPECT_EQ(c.Items().GetItem(0)->FileName(), "/songs/2.sng");
    EXPECT_NE(c.Items().GetItem(0)->ID(), c.Items().GetItem(4)->ID());

    // A release after a drag is no click.
    int clicks = 0;
    c.OnClick = [&](TAblaufPlanControl&) { ++clicks; };
    // The list has six items by now, so index 5 is the last one and its lower half is the end of
    // the list.
    DragTo again{list.Client(), {}, list.LowerHalf(5)};
    Drag(list, 0, again);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(c.ItemIndex(), -1);
}

TEST(AblaufPlanControl, DraggingTheSelection)
{
    // Two ways for item 1 to belong to the selection: as the current item, which is not marked, or
    // as a marked item with nothing current. Both have to travel with the dragged item 3.
    for (const bool withCurrent : {false, true}) {
        SCOPED_TRACE(withCurrent);
        List list(5);
        TAblaufPlanControl& c = list.control;
        c.SetAllowMultiSelect(true);
        if (withCurrent)
            list.Click(1);
        else
            list.Click(1, Qt::ControlModifier);
        list.Click(3, Qt::ControlModifier);
        EXPECT_EQ(c.ItemIndex(), withCurrent ? 1 : -1);

        // Index 5 is the empty row behind the five items, so the selection is appended.
        DragTo behindLast{list.Client(), {}, list.Center(5)};
        Drag(list, 3, behindLast);
        EXPECT_TRUE(behindLast.dropped);
        // Items 1 and 3 go together and keep their order. In the run with a current item, "1"
        // moves from index 1 to 3 and ItemIndex() has to follow it there.
        EXPECT_EQ(list.Captions(), (QStringList{"0", "2", "4", "1", "3"}));
        if (withCurrent)
            EXPECT_EQ(c.Items().GetItem(c.ItemIndex())->Caption(), "1") << "the same item stays current";
        else
            EXPECT_EQ(c.ItemIndex(), -1);
    }
}

TEST(AblaufPlanControl, DraggingBetweenLists)
{
    List source(5);
    List target(2);
    int moves = 0;
    target.control.OnReorderButton = [&](TAblaufPlanControl&, qint32, qint32) { ++moves; };

    DragTo one{target.Client(), {}, target.UpperHalf(1)};
    // The helper Drag is not used here because it takes the start point from the source list. The
    // enter event goes to the other list and needs a point in that list's coordinates.
    one.from = target.Center(0);
    source.control.SetDragRunner([&](QDrag& drag) { one(drag); });
    QTest::mousePress(source.Client(), Qt::LeftButton, Qt::NoModifier, source.Center(4));
    QTest::mouseMove(source.Client(), source.Center(4) + QPoint(0, QApplication::startDragDistance() + 1));
    QTest::mouseRelease(source.Client(), Qt::LeftButton, Qt::NoModifier, source.Center(4));
    EXPECT_TRUE(one.dropped);
    // The upper half of button 1 is position 1, so "4" lands between "0" and "1". No modifier is
    // held: between lists a plain drag copies.
    EXPECT_EQ(target.Captions(), (QStringList{"0", "4", "1"}));
    EXPECT_EQ(source.Captions().size(), 5) << "the source keeps its items";
    // OnReorderButton is for moves within a list. An item that arrives from another list must not
    // raise it.
    EXPECT_EQ(moves, 0);

    // Several Selected items are copied in the source's order.
    source.control.SetAllowMultiSelect(true);
    // Marked in the order 3, then 0, to show that the copies follow the order in the list and not
    // the order of the clicks.
    source.Click(3, Qt::ControlModifier);
    source.Click(0, Qt::ControlModifier);
    // The target has three items after the first drop, so index 3 is its empty row and the copies
    // are appended.
    DragTo several{target.Client(), target.Center(0), target.Center(3)};
    source.control.SetDragRunner([&](QDrag& drag) { several(drag); });
    QTest::mousePress(source.Client(), Qt::LeftButton, Qt::NoModifier, source.Center(3));
    QTest::mouseMove(source.Client(), source.Center(3) + QPoint(0, QApplication::startDragDistance() + 1));
    QTest::mouseRelease(source.Client(), Qt::LeftButton, Qt::NoModifier, source.Center(3));
    EXPECT_TRUE(several.dropped);
    EXPECT_EQ(target.Captions(), (QStringList{"0", "4", "1", "0", "3"}));
    EXPECT_EQ(source.Captions(), (QStringList{"0", "1", "2", "3", "4"}));

    // A payload naming another process or no live list is not taken.
    auto* foreign = new QMimeData;
    TScheduleDragPayload payload;
    // A process ID other than this one's is enough for a refusal. List and item IDs mean something
    // only inside the process that gave them.
    payload.ProcessId = QCoreApplication::applicationPid() + 1;
    payload.ListId = 1;
    foreign->setData(QLatin1StringView(kScheduleItemsMimeType), payload.Encode());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.Client(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The event only pointed to the mime data, so the test frees it itself.
    delete foreign;

    // What Decode has to turn down: no bytes, an object without the fields, an array instead of an
    // object, text where `drag` needs a number, and text inside `items`. It answers with an empty
    // optional, so a caller has to check before reading.
    for (const char* bytes : {"", "{}", "[1]", "{\"process\":\"1\",\"list\":\"2\",\"drag\":\"x\",\"items\":[]}",
                              "{\"process\":\"1\",\"list\":\"2\",\"drag\":3,\"items\":[\"a\"]}"})
        EXPECT_FALSE(TScheduleDragPayload::Decode(bytes).has_value()) << bytes;
    // Round trip through Encode and Decode. The four fields get different values, so a mix-up
    // between any two would show.
    const auto decoded = TScheduleDragPayload::Decode(TScheduleDragPayload{42, 7, 3, {1, 2}}.Encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->ProcessId, 42);
    EXPECT_EQ(decoded->ListId, 7u);
    EXPECT_EQ(decoded->DragItemId, 3);
    EXPECT_EQ(decoded->ItemIds, (QList<qint32>{1, 2}));
}

TEST(AblaufPlanControl, DroppedFiles)
{
    List list(5);
    TAblaufPlanControl& c = list.control;
    QStringList icons;
    // Has to be raised once for each inserted file, so that the owner can set the item's icon.
    c.OnItemUpdateIcon = [&](TAblaufPlan&, TAblaufPlanItem& item) { icons << item.FileName(); };
    // Given as b, A, c but inserted as A, b, c: dropped files are sorted by name, not taken in the
    // order of the payload. The caption is the file name without folder and extension.
    std::unique_ptr<QMimeData> data(FilesData({"/in/b.sng", "/in/A.sng", "/in/c.sng"}));
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    QDragEnterEvent enter(list.Center(0), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(list.UpperHalf(2), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &move);
    EXPECT_TRUE(move.isAccepted());
    // Copy, move and link are offered and the list answers with link.
    EXPECT_EQ(move.dropAction(), Qt::LinkAction);
    // The gap before button 2 is marked on both sides: InsertTop() is the button with the mark
    // above it, InsertBottom() the one with the mark below it, so position 2 gives 2 and 1.
    EXPECT_EQ(c.DropPosition(), 2);
    EXPECT_EQ(c.InsertTop(), 2);
    EXPECT_EQ(c.InsertBottom(), 1);
    QDropEvent drop(list.UpperHalf(2), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &drop);
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "A", "b", "c", "2", "3", "4"}));
    EXPECT_EQ(c.Items().GetItem(2)->FileName(), "/in/A.sng");
    EXPECT_EQ(c.Items().GetItem(3)->Color(), clNone);
    EXPECT_EQ(icons.size(), 3);
    EXPECT_EQ(c.InsertTop(), -1) << "the drop clears the marks";
    // -2 stands for "no files are being dragged here". It differs from -1, which means files are
    // over the list but at no target.
    EXPECT_EQ(c.DropPosition(), -2);

    // Leaving clears the marks as well.
    QDragEnterEvent enter2(list.Center(0), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &enter2);
    QDragMoveEvent over(list.LowerHalf(0), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &over);
    // The lower half of button 0 is the gap before button 1.
    EXPECT_EQ(c.InsertTop(), 1);
    QDragLeaveEvent leave;
    QApplication::sendEvent(list.Client(), &leave);
    EXPECT_EQ(c.InsertTop(), -1);
    EXPECT_EQ(c.InsertBottom(), -1);
    EXPECT_EQ(c.DropPosition(), -2);

    // OnBeforeInsertFile may change what is inserted.
    c.OnBeforeInsertFile = [](TAblaufPlanControl&, QString& caption, QString&, quint32& color) {
        // Caption and colour are passed by reference, and what the handler leaves in them goes
        // into the item: "z" from the file name becomes "Z".
        caption = caption.toUpper();
        color = 0x0000FF;
    };
    c.InsertFiles({QStringLiteral("/x/z.sng")}, 0);
    EXPECT_EQ(c.Items().GetItem(0)->Caption(), "Z");
    EXPECT_EQ(c.Items().GetItem(0)->Color(), 0x0000FFu);
}

TEST(AblaufPlanControl, FilesDroppedWithoutTargetAreAppendedInOrder)
{
    List list(10, 120, 100);
    TAblaufPlanControl& c = list.control;
    std::unique_ptr<QMimeData> data(FilesData({"/in/b.sng", "/in/A.sng", "/in/c.sng"}));
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction;
    // y 98 lies on the fifth button, which is cut off: no target (-1).
    ASSERT_EQ(c.TargetIndexAt(5, 98), -1);
    QDragEnterEvent enter(QPoint(5, 10), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &enter);
    QDragMoveEvent onItem(QPoint(5, 10), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &onItem);
    // First a move with a real target, y 10 in the upper half of button 0, so that a mark exists
    // which the next move has to take away.
    EXPECT_EQ(c.InsertTop(), 0);
    QDragMoveEvent move(QPoint(5, 98), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &move);
    EXPECT_EQ(c.DropPosition(), -1);
    EXPECT_EQ(c.InsertTop(), -1) << "no mark where no target is";
    QDropEvent drop(QPoint(5, 98), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.Client(), &drop);
    ASSERT_EQ(c.Items().Count(), 13);
    // With position -1 the files are appended one behind the other and keep their sorted order.
    EXPECT_EQ(list.Captions().mid(10), (QStringList{"A", "b", "c"}));
}

TEST(AblaufPlanControl, EdgeScrollingDuringADrag)
{
    // The last first row is 30 - 4 + 1 = 27, far enough down for the steps below not to run into
    // the end by accident.
    List source(30, 120, 100); // 4 buttons per view, 27 lines to scroll
    TAblaufPlanControl& c = source.control;
    qint64 now = 10'000;
    // The control reads the time from this variable, so the test decides how much time has passed
    // and needs no real waiting.
    c.SetClock([&] { return now; });
    auto* data = new QMimeData;
    TScheduleDragPayload payload{QCoreApplication::applicationPid(), 0, 0, {}};
    // Another live list: its ID is found through a payload of one of its own drags.
    List other(1);
    QByteArray otherPayload;
    // Only copies the payload out and returns without a drop. The mime data belongs to the drag,
    // so the bytes have to be taken while the runner is running.
    other.control.SetDragRunner([&](QDrag& drag) { otherPayload = drag.mimeData()->data(QLatin1StringView(kScheduleItemsMimeType)); });
    QTest::mousePress(other.Client(), Qt::LeftButton, Qt::NoModifier, other.Center(0));
    QTest::mouseMove(other.Client(), other.Center(0) + QPoint(0, QApplication::startDragDistance() + 1));
    QTest::mouseRelease(other.Client(), Qt::LeftButton, Qt::NoModifier, other.Center(0));
    payload = *TScheduleDragPayload::Decode(otherPayload);
    // The payload names a live list of this process other than the one under test, so the enter
    // event below is accepted.
    data->setData(QLatin1StringView(kScheduleItemsMimeType), payload.Encode());

    QDragEnterEvent enter(QPoint(5, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // Sends one drag move at height y. Heights near the upper or lower edge start scrolling; y 50
    // lies in the middle and stops it.
    auto moveTo = [&](int y) {
        QDragMoveEvent move(QPoint(5, y), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.viewport(), &move);
    };
    // The timer's wait runs out: the clock moves on by its interval and the timer fires.
    auto timerFires = [&] {
        // Checked before the clock moves: a stopped timer would not fire, and calling
        // EdgeScrollTick anyway would hide that.
        EXPECT_TRUE(c.EdgeScrollTimer()->isActive());
        now += c.EdgeScrollTimer()->interval();
        c.EdgeScrollTick();
    };

    // Within 3 pixels of the lower edge the delay is 250 ms: the first line at once, then two
    // lines every 250 ms (the line after each wait, and one more at once, since a whole delay
    // has passed since the clock was last read).
    moveTo(98);
    EXPECT_EQ(c.FirstVisible(), 1) << "the first line comes at once";
    EXPECT_EQ(c.EdgeScrollTimer()->interval(), 250);
    EXPECT_EQ(c.InsertTop(), -1) << "no marks while scrolling";
    // After 100 of the 250 ms the tick must not scroll. It sets the timer to the remaining 150 ms
    // instead, so early calls do not shift the rhythm.
    now += 100; // an early call waits for the rest
    c.EdgeScrollTick();
    EXPECT_EQ(c.FirstVisible(), 1);
    EXPECT_EQ(c.EdgeScrollTimer()->interval(), 150);
    // Two lines per wait from 1 onwards: 3, 5, 7, 9. The first wait is only the remaining 150 ms,
    // so together with the 100 ms above the four waits come to 1000 ms, as the check on `now`
    // confirms.
    const qint32 fast[] = {3, 5, 7, 9};
    for (qint32 expected : fast) {
        timerFires();
        EXPECT_EQ(c.FirstVisible(), expected) << "at " << now;
        EXPECT_EQ(c.EdgeScrollTimer()->interval(), 250);
    }
    EXPECT_EQ(now, 10'000 + 4 * 250);

    moveTo(50); // out of the band: scrolling stops, the mark comes back
    EXPECT_FALSE(c.EdgeScrollTimer()->isActive());
    EXPECT_NE(c.InsertTop(), -1);
    // A long pause and a tick outside the band: the time that has passed must not be made up for
    // in lines.
    now += 10'000;
    c.EdgeScrollTick();
    EXPECT_EQ(c.FirstVisible(), 9);

    // Further in from the edge the delay is 500 ms, at the same two lines per delay.
    moveTo(95);
    EXPECT_EQ(c.FirstVisible(), 10) << "back in the band, the first line comes at once";
    EXPECT_EQ(c.EdgeScrollTimer()->interval(), 500);
    // y 95 is 5 pixels from the lower edge, so the slower delay applies. From 10 the rows go to
    // 12, 14 and 16.
    for (qint32 expected : {12, 14, 16}) {
        timerFires();
        EXPECT_EQ(c.FirstVisible(), expected);
        EXPECT_EQ(c.EdgeScrollTimer()->interval(), 500);
    }

    moveTo(50);
    // The move to 50 ended the scrolling, so at the upper edge the first line again comes at once,
    // from 16 to 15, and the next wait brings two more, to 13.
    moveTo(2); // the upper edge scrolls up
    EXPECT_EQ(c.FirstVisible(), 15);
    timerFires();
    EXPECT_EQ(c.FirstVisible(), 13);
    QDragLeaveEvent leave;
    QApplication::sendEvent(c.viewport(), &leave);
    EXPECT_FALSE(c.EdgeScrollTimer()->isActive());
    EXPECT_EQ(c.InsertTop(), -1);

    // At the end of the list scrolling stops by itself.
    QDragEnterEvent again(QPoint(5, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.viewport(), &again);
    moveTo(98);
    // The limit on `now` only keeps the loop finite should the scrolling not stop. From 13 the
    // first line comes at once and the remaining 13 lines need seven waits of 250 ms, far below
    // the limit.
    while (c.EdgeScrollTimer()->isActive() && now < 100'000)
        timerFires();
    EXPECT_EQ(c.FirstVisible(), c.ScrollBarMax());
    QApplication::sendEvent(c.viewport(), &leave);
    delete data;
}

TEST(AblaufPlanControl, ListOperations)
{
    List list(6);
    TAblaufPlanControl& c = list.control;
    // ItemIdxInLoop: LoopBegin at 1, LoopEnd at 4.
    c.Items().GetItem(1)->SetProps(kLoopBegin);
    c.Items().GetItem(4)->SetProps(kLoopEnd);
    // Both ends belong to the loop: the items with LoopBegin and LoopEnd count as inside.
    const bool inLoop[] = {false, true, true, true, true, false};
    for (qint32 i = 0; i < 6; ++i)
        EXPECT_EQ(c.ItemIdxInLoop(i), inLoop[i]) << i;
    EXPECT_FALSE(c.ItemIdxInLoop(-1));
    EXPECT_FALSE(c.ItemIdxInLoop(6));
    // A second LoopEnd at 2. Item 2 still belongs to the loop that began at 1, while item 3 has
    // this end before it and no new begin, although another LoopEnd follows at 4.
    c.Items().GetItem(2)->SetProps(kLoopEnd);
    EXPECT_TRUE(c.ItemIdxInLoop(2));
    EXPECT_FALSE(c.ItemIdxInLoop(3)) << "a LoopEnd before it closes the loop";

    // Add clears the marks and returns the final index.
    c.SetAllowMultiSelect(true);
    c.Items().GetItem(0)->SetSelected(true);
    // The position is the index the new item gets. Backslashes in the file name are turned into
    // slashes on the way in.
    EXPECT_EQ(c.Add(QStringLiteral("new"), QStringLiteral("C:\\x\\new.sng"), 0x00FF00, 2), 2);
    EXPECT_EQ(c.Items().GetItem(2)->FileName(), "C:/x/new.sng");
    EXPECT_EQ(c.SelCount(), 0);
    // -1 appends. Seven items were there already, so the new index is 7. An empty file name makes
    // this item a label.
    EXPECT_EQ(c.Add(QStringLiteral("end"), QString(), clNone, -1), 7);

    // RemoveSelected frees the current and the Selected items and keeps the rest.
    list.Click(3);
    // The list now reads 0, 1, new, 2, 3, 4, 5, end. Index 3 is the item "2", and indexes 5 and 6
    // are "4" and "5", so these three go.
    list.Click(5, Qt::ControlModifier);
    list.Click(6, Qt::ControlModifier);
    c.RemoveSelected();
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "new", "3", "end"}));
    EXPECT_EQ(c.ItemIndex(), -1);
    // With nothing current and nothing marked the call has to leave the list alone.
    c.RemoveSelected();
    EXPECT_EQ(c.Items().Count(), 5);

    // Sort keeps the same item current; a freed item before the current one moves it up.
    c.SetItemIndex(2);
    int reorders = 0, autosaves = 0;
    c.OnReorderButton = [&](TAblaufPlanControl&, qint32, qint32) { ++reorders; };
    c.OnAutoSaveNeeded = [&](TAblaufPlanControl&) { ++autosaves; };
    // The current item is "new" at index 2. Sorting puts it last, at 4, and ItemIndex() has to
    // follow the item instead of staying at 2. Sorting raises no OnReorderButton, which speaks of
    // single moves only.
    c.Sort();
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "3", "end", "new"}));
    EXPECT_EQ(c.ItemIndex(), 4);
    EXPECT_EQ(reorders, 0);
    EXPECT_EQ(autosaves, 1);
    // The owner of a collection may delete an item directly. The control has to notice and lower
    // its current index from 4 to 3.
    delete c.Items().GetItem(0);
    EXPECT_EQ(c.ItemIndex(), 3);
    EXPECT_EQ(c.Items().GetItem(3)->Caption(), "new");
}

TEST(AblaufPlanControl, ChangesMarkModifiedOutsideLoads)
{
    List list(2);
    TAblaufPlanControl& c = list.control;
    int autosaves = 0;
    c.OnAutoSaveNeeded = [&](TAblaufPlanControl&) { ++autosaves; };
    c.Items().GetItem(0)->SetCaption(QStringLiteral("changed"));
    EXPECT_TRUE(c.Modified());
    EXPECT_EQ(autosaves, 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.col"));
    // Saving clears Modified. The file is then loaded and appended again below.
    c.SaveToFile(path);
    EXPECT_FALSE(c.Modified());
    // Reset so that only what the load raises is counted.
    autosaves = 0;
    c.LoadFromFile(path);
    EXPECT_EQ(autosaves, 0) << "a load raises no OnAutoSaveNeeded";
    EXPECT_FALSE(c.Modified());
    EXPECT_EQ(c.Items().Count(), 2);
    c.SetItemIndex(1);
    c.Clear();
    EXPECT_EQ(c.ItemIndex(), -1) << "no current item past the end";

    // Appending goes through one update: one notification.
    autosaves = 0;
    // The list is empty after Clear(), so the two items come from the file alone. Both arrive
    // under a single notification.
    c.AppendFromFile(path);
    EXPECT_EQ(autosaves, 1);
    EXPECT_EQ(c.Items().Count(), 2);
}

TEST(AblaufPlanControl, AddItemMovesAnItemFromAnotherList)
{
    List from(3);
    List to(2);
    from.control.SetItemIndex(2);
    TAblaufPlanItem* moving = from.control.Items().GetItem(1);
    const qint32 oldId = moving->ID();
    // The item itself changes lists: the same pointer comes back, and the target collection owns
    // it from now on. No copy is made.
    EXPECT_EQ(to.control.Items().AddItem(moving, 0), moving);
    EXPECT_EQ(moving->Collection(), &to.control.Items());
    EXPECT_EQ(moving->AblaufPlan(), &to.control);
    EXPECT_EQ(to.Captions(), (QStringList{"1", "0", "1"}));
    EXPECT_EQ(from.Captions(), (QStringList{"0", "2"}));
    // Item 1 left from before the current one, so the index drops from 2 to 1.
    EXPECT_EQ(from.control.ItemIndex(), 1) << "the source's current item is still item \"2\"";
    // Looks the item up by the ID it has now, after the move, in the collection it has moved to.
    EXPECT_EQ(to.control.Items().FindItemID(moving->ID()), moving);
    EXPECT_TRUE(from.control.Modified());
    EXPECT_TRUE(to.control.Modified());
    (void)oldId;

    // The current item moved away leaves no current item behind.
    to.control.Items().AddItem(from.control.Items().GetItem(1), -1);
    // Index 1 of the source was its current item. The control must not pass the current state on
    // to a neighbour, so nothing is current afterwards.
    EXPECT_EQ(from.control.ItemIndex(), -1);
    EXPECT_EQ(to.Captions(), (QStringList{"1", "0", "1", "2"}));
}

// A load or an assignment replaces every item at once: afterwards no index of the control
// points into the new list, so a held button clicks nothing and RemoveSelected frees
// nothing the user did not choose. The new list (3 items) is smaller than the old (5).
TEST(AblaufPlanControl, ALoadOrAnAssignmentLeavesNoIndexIntoTheNewList)
{
    // Outside the loop because the lambdas below refer to it: SetItems and Assign take their three
    // items from this list.
    List three(3);
    const struct {
        const char* name;
        std::function<void(TAblaufPlanControl&)> replace;
    } paths[] = {
        {"LoadFromFile",
         [](TAblaufPlanControl& c) { c.LoadFromFile(test::fixturePath(QStringLiteral("schedule/three-items.txt.col"))); }},
        {"LoadFromStream",
         [](TAblaufPlanControl& c) {
             QFile file(test::fixturePath(QStringLiteral("schedule/three-items.bin.col")));
             // A failure here only leaves the lambda. The list then still has its five items, and
             // the count check after the replacement ends the test.
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             c.LoadFromStream(file);
         }},
        {"SetItems", [&](TAblaufPlanControl& c) { c.SetItems(three.control.Items()); }},
        {"Assign", [&](TAblaufPlanControl& c) { c.Assign(three.control); }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        List list(5);
        TAblaufPlanControl& c = list.control;
        list.Click(1);
        ASSERT_EQ(c.ItemIndex(), 1);
        QList<qint32> clicked;
        QList<qint32> hot;
        c.OnButtonClicked = [&](TAblaufPlanControl&, qint32 index, TAblaufPlanItem*) { clicked << index; };
        c.OnHotButton = [&](TAblaufPlanControl&, qint32 index) { hot << index; };
        // The user holds the mouse on button 2; insertion marks of a drag stand at 4.
        const QPoint held = list.Center(2);
        QTest::mousePress(list.Client(), Qt::LeftButton, Qt::NoModifier, held);
        // One pixel of movement, too little for a drag. It makes button 2 hot while the press has
        // set DownIndex and DragIndex to 2, so every index of the control points somewhere before
        // the items are replaced.
        QTest::mouseMove(list.Client(), held + QPoint(1, 0));
        c.SetInsertionPoints(4);
        ASSERT_EQ(c.HotIndex(), 2);
        ASSERT_EQ(c.DownIndex(), 2);
        ASSERT_EQ(c.DragIndex(), 2);
        ASSERT_EQ(c.InsertTop(), 4);
        // Drops the reports from the mouse movement, so that what follows shows only what the
        // replacement raised.
        hot.clear();

        path.replace(c);
        ASSERT_EQ(c.Items().Count(), 3);
        EXPECT_EQ(c.ItemIndex(), -1);
        EXPECT_EQ(c.HotIndex(), -1);
        EXPECT_EQ(hot, QList<qint32>{-1}) << "the owner hears that no button is hot";
        EXPECT_EQ(c.DownIndex(), -1);
        EXPECT_EQ(c.DragIndex(), -1);
        EXPECT_EQ(c.InsertTop(), -1);
        EXPECT_EQ(c.InsertBottom(), -1);

        // Had the current index 1 survived, this call would free item 1 of the new list.
        c.RemoveSelected();
        EXPECT_EQ(c.Items().Count(), 3) << "RemoveSelected frees nothing";
        // Released on the same spot, where the new list also has an item 2. An index kept from the
        // press would therefore turn this into a click on it.
        QTest::mouseRelease(list.Client(), Qt::LeftButton, Qt::NoModifier, held + QPoint(1, 0));
        EXPECT_TRUE(clicked.isEmpty()) << "releasing the held button clicks no item of the new list";
        EXPECT_EQ(c.ItemIndex(), -1);
    }
}

// --- the context pop-up and leaving the list: real mouse input through the window --------

namespace {

// A window holding a list at its top left and room beside it.
struct Window : QWidget {
    Window()
    {
        resize(300, 250);
        // A child of the window, which frees it with its other children.
        list = new TAblaufPlanControl(this);
        list->SetBorderStyle(TAblaufPlanControl::bsNone);
        list->setGeometry(0, 0, 200, 200);
        for (int i = 0; i < 5; ++i) {
            TAblaufPlanItem* item = list->Items().Add();
            item->SetCaption(QString::number(i));
            item->SetFileName(QStringLiteral("/songs/%1.sng").arg(i));
        }
        show();
        // Input sent through the window handle needs a window that is really on the screen, so the
        // constructor waits for that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Qt passes a context menu event on to the parent when the child ignores it, so this
        // counts the requests the list did not handle.
        ++windowMenus;
        event->accept();
    }
    // A point of the list's client area in the window's coordinates, for input through the
    // window as the window system delivers it.
    QPoint At(QPoint client) const { return list->viewport()->mapTo(this, client); }
    // The centre of a button, for a list that has not been scrolled away from it.
    QPoint At(qint32 index) const { return At(list->GetButtonRect(index).center()); }
    TAblaufPlanControl* list;
    int windowMenus = 0;
};

} // namespace

TEST(AblaufPlanControl, ContextPopupHandledOrPassedOn)
{
    // The three ways a request can end. Without a handler, or with one that leaves `handled`
    // false, the window gets the event; only `handled` set to true keeps it in the list.
    const struct {
        const char* name;
        bool handler;
        bool handled;
        int windowMenus;
    } cases[] = {
        {"no handler", false, false, 1},
        {"not handled", true, false, 1},
        {"handled", true, true, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Window window;
        TAblaufPlanControl& c = *window.list;
        QList<std::tuple<qint32, TAblaufPlanItem*, QPoint>> popups;
        if (k.handler)
            c.OnContextPopup = [&](TAblaufPlanControl&, qint32 index, TAblaufPlanItem* item, QPoint pos, bool& handled) {
                popups << std::tuple{index, item, pos};
                handled = k.handled;
            };
        const QPoint on3 = c.GetButtonRect(3).center();
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, window.At(3));
        EXPECT_EQ(window.windowMenus, k.windowMenus) << "an unhandled request goes on to the window";
        if (k.handler) {
            ASSERT_EQ(popups.size(), 1);
            EXPECT_EQ(std::get<0>(popups[0]), 3);
            EXPECT_EQ(std::get<1>(popups[0]), c.Items().GetItem(3));
            // The handler gets the position in the list's client coordinates, the same as those of
            // GetButtonRect.
            EXPECT_EQ(std::get<2>(popups[0]), on3);
            // Below the last button: no item.
            QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, window.At(QPoint(10, 190)));
            ASSERT_EQ(popups.size(), 2);
            EXPECT_EQ(std::get<0>(popups[1]), -1);
            EXPECT_EQ(std::get<1>(popups[1]), nullptr);
        }
        EXPECT_EQ(c.ItemIndex(), -1) << "a right click chooses no item";
    }
}

TEST(AblaufPlanControl, LeavingTheListEndsHotTrackingAndTellsTheOwner)
{
    Window window;
    TAblaufPlanControl& c = *window.list;
    int leaves = 0;
    QList<qint32> hot;
    c.OnMouseLeave = [&](TAblaufPlanControl&) { ++leaves; };
    c.OnHotButton = [&](TAblaufPlanControl&, qint32 index) { hot << index; };
    // Moved through the window and not sent to the viewport, so that Qt itself finds out when the
    // pointer enters and leaves the list.
    QTest::mouseMove(window.windowHandle(), window.At(2));
    EXPECT_EQ(c.HotIndex(), 2);
    QTest::mouseMove(window.windowHandle(), window.At(1));
    // Going from button 2 to button 1 changes the hot button but does not leave the list.
    EXPECT_EQ(leaves, 0);
    QTest::mouseMove(window.windowHandle(), QPoint(250, 100)); // beside the list
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(c.HotIndex(), -1);
    EXPECT_EQ(hot, (QList<qint32>{2, 1, -1}));
}

// --- painting --------------------------------------------------------------------------

namespace {

// One button drawn alone on a fresh image.
QImage DrawOne(TAblaufPlanControl& c, qint32 index, int state)
{
    // `state` is handed in directly, so a button can be drawn as hot, pressed or current without
    // any mouse input. The image is exactly one button high: its row 0 is the row of the upper
    // insertion mark.
    QImage image(c.viewport()->width(), c.CalcButtonHeight(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    c.DrawButton(index, painter, state, image.rect());
    return image;
}

int CountColor(const QImage& image, QRgb color)
{
    return CountPixels(image, color, image.rect(), true);
}

// Pixels that are neither the face colour nor the frame: the caption's ink.
int InkPixels(const QImage& image, QRgb face)
{
    // Skips 3 rows above and below and 4 columns at either side, which keeps the frame out.
    // Smoothed edge pixels count as ink, so bold text gives a higher number than normal text.
    int n = 0;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            n += image.pixel(x, y) != face ? 1 : 0;
    return n;
}

} // namespace

TEST(AblaufPlanControl, CaptionColourAndWeight)
{
    List list(0, 200, 200);
    TAblaufPlanControl& c = list.control;
    QFont font = c.font();
    // A fixed size in pixels, so the amount of ink does not depend on the screen's resolution or
    // the system's default font size.
    font.setPixelSize(14);
    c.setFont(font);
    const QRgb btnFace = PaletteColor(clBtnFace, c.palette());
    const QRgb btnText = PaletteColor(0xFF000012, c.palette());
    // Item colours are written with blue first: 0x0000FF is red, and 0x40A0FF stands for red 255,
    // green 160 and blue 64.
    constexpr quint32 red = 0x0000FF;
    constexpr quint32 orangeFace = 0x40A0FF; // $BBGGRR
    const struct {
        quint32 color;
        quint32 bgColor;
        int state;
        QRgb face;
        QRgb text;
    } cases[] = {
        {clNone, clDefault, 0, btnFace, btnText},
        {red, clDefault, 0, btnFace, qRgb(255, 0, 0)},
        {red, clDefault, kBtnCurrent, GetShadowColor(btnFace, -25), qRgb(255, 0, 0)},
        {clNone, clDefault, kBtnHot | kBtnPressed, PaletteColor(0xFF000010, c.palette()), btnFace},
        // A pressed button with its own face: that face darkened by 40, the caption in the
        // default button colour.
        {clNone, orangeFace, kBtnHot | kBtnPressed, GetShadowColor(PaletteColor(orangeFace, c.palette()), -40), btnFace},
        {red, orangeFace, kBtnHot | kBtnPressed, GetShadowColor(PaletteColor(orangeFace, c.palette()), -40),
         qRgb(255, 0, 0)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.color << " on " << k.bgColor << " state " << k.state);
        // Empties the list so that the new item is index 0 in each case.
        c.Clear();
        TAblaufPlanItem* item = c.Items().Add();
        item->SetCaption(QStringLiteral("HHHH IIII"));
        item->SetFileName(QStringLiteral("/s/a.sng"));
        item->SetColor(k.color);
        item->SetBGColor(k.bgColor);
        const QImage image = DrawOne(c, 0, k.state);
        EXPECT_EQ(image.pixel(4, 3), k.face);
        EXPECT_GT(CountColor(image, k.text), 10) << "the caption's colour";
    }

    // Used: the caption in normal weight; the others bold.
    c.Clear();
    for (bool used : {false, true}) {
        TAblaufPlanItem* item = c.Items().Add();
        item->SetCaption(QStringLiteral("HHHH IIII"));
        item->SetFileName(QStringLiteral("/s/a.sng"));
        item->SetUsed(used);
    }
    // The comparison of ink says something only if the font has a bold face of its own, so that is
    // checked first by the wider text.
    QFont bold = font;
    bold.setBold(true);
    const int notUsedInk = InkPixels(DrawOne(c, 0, 0), btnFace);
    const int usedInk = InkPixels(DrawOne(c, 1, 0), btnFace);
    const double ratio = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("HHHH IIII"))
                         / QFontMetricsF(font).horizontalAdvance(QStringLiteral("HHHH IIII"));
    EXPECT_GT(ratio, 1.0) << "the test font has a bold face";
    // Used ink has to be below 80 per cent of the other: against 100 pixels in bold at most 79 are
    // allowed.
    EXPECT_LT(usedInk * 5, notUsedInk * 4) << "a Used item's caption has clearly less ink: normal weight";
}

TEST(AblaufPlanControl, LoopsRemainingIsWrittenBesideALoopEnd)
{
    List list(0, 200, 200);
    TAblaufPlanControl& c = list.control;
    // The number is written only for an item with LoopEnd and a count above zero. LoopBegin beside
    // it does no harm; LoopBegin alone or no marker at all writes nothing.
    const struct {
        TAblaufplanItemProps props;
        qint32 loops;
        bool written;
    } cases[] = {
        {kLoopEnd, 7, true},
        {kLoopEnd | kLoopBegin, 12, true},
        {kLoopEnd, 0, false},
        {kLoopEnd, -3, false},
        {kLoopBegin, 7, false},
        {0, 7, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.props) << " / " << k.loops);
        c.Clear();
        // Two items that differ only in the count. The one with 0 shows no number, so the
        // difference between the two images is the number alone.
        for (qint32 loops : {0, k.loops}) {
            TAblaufPlanItem* item = c.Items().Add();
            item->SetFileName(QStringLiteral("/s/a.sng")); // no caption: only the markers and the number
            item->SetProps(k.props);
            item->SetLoopsRemaining(loops);
        }
        const QImage without = DrawOne(c, 0, 0);
        const QImage with = DrawOne(c, 1, 0);
        // Grows to the smallest rectangle around the pixels that differ; it stays empty when the
        // images are equal.
        QRect changed;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        EXPECT_EQ(!changed.isEmpty(), k.written);
        if (!k.written)
            continue;
        // Black digits at the top right: the right edge 1 pixel left of the shrunk button's
        // right side (x = width - 2), the top at its top (y = 1).
        const int r = with.width() - 2;
        // The digits need not fill their last column, hence a span. With a width of 200, r is 198
        // and the last changed column lies from 194 to 196.
        EXPECT_LE(changed.right(), r - 2);
        EXPECT_GE(changed.right(), r - 4);
        EXPECT_GE(changed.top(), 1);
        EXPECT_LE(changed.bottom(), with.height() / 2 + 2);
        int darkest = 255;
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x)
                darkest = std::min(darkest, qGray(with.pixel(x, y)));
        EXPECT_LT(darkest, 100) << "black digits (smoothed at their edges)";
    }
}

TEST(AblaufPlanControl, LargeLoopImagesFromScale17)
{
    List list(0, 200, 200);
    TAblaufPlanControl& c = list.control;
    TAblaufPlanItem* item = c.Items().Add();
    item->SetFileName(QStringLiteral("/s/a.sng"));
    item->SetProps(kLoopBegin);
    const QRgb face = PaletteColor(clBtnFace, c.palette());
    // The marker as a given image draws it into an s x s square on the face.
    const auto drawn = [&](const char* name, int s) {
        // Drawn on the button's face colour because the marker's see-through and smoothed parts
        // mix with what lies beneath. On another ground the comparison with the real button would
        // fail.
        QImage square(s, s, QImage::Format_ARGB32);
        square.fill(face);
        QPainter painter(&square);
        painter.drawImage(square.rect(), LoopMarkerImage(QLatin1StringView(name)));
        return square;
    };
    // The change comes at scale 1.7: 163 / 96 is just below it and 164 / 96 just above. Both give
    // a square of 27 pixels, so between these two cases only the choice of the image differs.
    const struct {
        int ppi;
        int size;
    } cases[] = {{96, 16}, {144, 16}, {163, 16}, {164, 32}, {192, 32}, {240, 32}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ppi);
        c.ScaleForPPI(k.ppi);
        const int s = int(std::nearbyint(16.0 * c.Scale()));
        const QImage button = DrawOne(c, 0, 0);
        const int r = button.width() - 2;
        const int t = 1;
        const int b = button.height() - 1;
        // The square's last column lies on the frame: compare the others.
        const QRect square(r - s, t + ((b - t) - s) / 2, s - 1, s);
        const QImage shown = button.copy(square);
        const QImage small = drawn("AblaufplanLoopBegin16", s).copy(0, 0, s - 1, s);
        const QImage large = drawn("AblaufplanLoopBegin32", s).copy(0, 0, s - 1, s);
        // Were the two images the same at this size, the check below would pass whichever one the
        // control used.
        ASSERT_NE(small, large) << "the two sizes must look different for this test";
        EXPECT_EQ(shown, k.size == 32 ? large : small);
    }
}

TEST(AblaufPlanControl, SwitchingMultipleSelectionOffClearsTheMarks)
{
    List list(5);
    TAblaufPlanControl& c = list.control;
    c.SetAllowMultiSelect(true);
    list.Click(1, Qt::ControlModifier);
    list.Click(3, Qt::ControlModifier);
    ASSERT_EQ(list.SelectedIndexes(), (QList<qint32>{1, 3}));
    const QRgb base = PaletteColor(clBtnFace, c.palette());
    // The same spot inside the frame as in the painting test above: 4 pixels from the left, 3 from
    // the top. A marked item is darkened by 15 there.
    EXPECT_EQ(Render(c).pixel(4, c.GetButtonRect(3).top() + 3), GetShadowColor(base, -15));
    c.SetAllowMultiSelect(false);
    EXPECT_EQ(c.SelCount(), 0);
    EXPECT_EQ(Render(c).pixel(4, c.GetButtonRect(3).top() + 3), base) << "painted unmarked";
    // Ctrl has lost its meaning, so the click works like a plain one and makes item 2 current.
    list.Click(2, Qt::ControlModifier);
    EXPECT_EQ(c.SelCount(), 0) << "Ctrl no longer marks";
    EXPECT_EQ(c.ItemIndex(), 2);
}

// --- files dragged from other programs ----------------------------------------------------

namespace {

// Sends one drag step of `data` to the list and tells whether the list took it.
bool DragFilesOver(List& list, QEvent::Type type, QPoint pos, QMimeData* data,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The answer is whether the list accepted the event. Move is not offered here, only copy and
    // link.
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction;
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(pos, offered, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(list.Client(), &e);
        return e.isAccepted();
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent e(pos, offered, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(list.Client(), &e);
        return e.isAccepted();
    }
    if (type == QEvent::Drop) {
        QDropEvent e(pos, offered, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(list.Client(), &e);
        return e.isAccepted();
    }
    // Any type other than the three above is sent as a leave. A leave cannot be refused in these
    // tests, so the answer is true.
    QDragLeaveEvent e;
    QApplication::sendEvent(list.Client(), &e);
    return true;
}

} // namespace

TEST(AblaufPlanControl, FilesDraggedOntoThePressedButtonAreRefused)
{
    // The mouse is held on button 2 (DragIndex 2): files offered right there would land
    // where the item is; refused unless Shift, Alt or Ctrl is held.
    const struct {
        const char* name;
        bool upperHalf;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
        qint32 dropPosition;
    } cases[] = {
        {"at DragIndex", true, Qt::NoModifier, false, -2},
        {"at DragIndex with Shift", true, Qt::ShiftModifier, true, 2},
        {"at DragIndex with Ctrl", true, Qt::ControlModifier, true, 2},
        {"at DragIndex with Alt", true, Qt::AltModifier, true, 2},
        {"behind DragIndex", false, Qt::NoModifier, true, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        List list(5);
        TAblaufPlanControl& c = list.control;
        std::unique_ptr<QMimeData> data(FilesData({"/in/x.sng"}));
        // A press alone sets DragIndex; the pointer has not moved, so no drag of the list's own is
        // running.
        QTest::mousePress(list.Client(), Qt::LeftButton, Qt::NoModifier, list.Center(2));
        ASSERT_EQ(c.DragIndex(), 2);
        const QPoint at = k.upperHalf ? list.UpperHalf(2) : list.LowerHalf(2);
        // The enter goes to button 4, away from the pressed one, so that only the moves decide the
        // outcome.
        ASSERT_TRUE(DragFilesOver(list, QEvent::DragEnter, list.Center(4), data.get()));
        // First over another position with its mark, then onto the target.
        ASSERT_TRUE(DragFilesOver(list, QEvent::DragMove, list.UpperHalf(4), data.get(), k.modifiers));
        EXPECT_EQ(DragFilesOver(list, QEvent::DragMove, at, data.get(), k.modifiers), k.accepted);
        // A refusal also takes back the position and the mark that the move over button 4 had set:
        // -2 and -1. Behind the pressed button the position is 3, which is not refused.
        EXPECT_EQ(c.DropPosition(), k.dropPosition);
        EXPECT_EQ(c.InsertTop(), k.accepted ? k.dropPosition : -1);
        if (k.accepted) {
            EXPECT_TRUE(DragFilesOver(list, QEvent::Drop, at, data.get(), k.modifiers));
            EXPECT_EQ(c.Items().GetItem(k.dropPosition)->Caption(), "x");
        } else {
            DragFilesOver(list, QEvent::DragLeave, at, data.get());
            EXPECT_EQ(c.Items().Count(), 5);
        }
        QTest::mouseRelease(list.Client(), Qt::LeftButton, Qt::NoModifier, list.Center(2));
    }
}

TEST(AblaufPlanControl, FilesOverNoTargetWithACurrentItemAreRefused)
{
    // y 98 of a 100-pixel list lies on a cut-off button: no target (-1). The first move
    // there takes -1 as the position; staying there is refused while an item is current,
    // unless Shift, Alt or Ctrl is held.
    const struct {
        const char* name;
        qint32 current;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
    } cases[] = {
        {"current item", 0, Qt::NoModifier, false},
        {"current item, Ctrl", 0, Qt::ControlModifier, true},
        {"current item, Shift", 0, Qt::ShiftModifier, true},
        {"no current item", -1, Qt::NoModifier, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        List list(10, 120, 100);
        TAblaufPlanControl& c = list.control;
        c.SetItemIndex(k.current);
        std::unique_ptr<QMimeData> data(FilesData({"/in/x.sng"}));
        const QPoint none(5, 98);
        ASSERT_EQ(c.TargetIndexAt(none.x(), none.y()), -1);
        ASSERT_TRUE(DragFilesOver(list, QEvent::DragEnter, QPoint(5, 10), data.get()));
        // Accepted in all cases, because the position changes from that of the enter to -1. Only
        // the repeated move at the same place, below, meets the rule about the current item.
        EXPECT_TRUE(DragFilesOver(list, QEvent::DragMove, none, data.get(), k.modifiers));
        EXPECT_EQ(c.DropPosition(), -1);
        EXPECT_EQ(DragFilesOver(list, QEvent::DragMove, none, data.get(), k.modifiers), k.accepted);
        if (k.accepted) {
            EXPECT_TRUE(DragFilesOver(list, QEvent::Drop, none, data.get(), k.modifiers));
            ASSERT_EQ(c.Items().Count(), 11);
            EXPECT_EQ(c.Items().GetItem(10)->Caption(), "x") << "appended";
        } else {
            DragFilesOver(list, QEvent::DragLeave, none, data.get()); // no drop follows a refusal
            EXPECT_EQ(c.Items().Count(), 10);
            EXPECT_EQ(c.DropPosition(), -2);
        }
    }
}

TEST(AblaufPlanControl, ADropOfWebAddressesInsertsNothing)
{
    List list(3);
    TAblaufPlanControl& c = list.control;
    auto data = std::make_unique<QMimeData>();
    // The payload does hold URLs, as a file drag does, but none of them names a local file.
    data->setUrls({QUrl(QStringLiteral("https://example.org/songs/a.sng")), QUrl(QStringLiteral("ftp://example.org/b.sng"))});
    // What the list answers to the single steps is left open. The test asks only that no item is
    // added, no mark or position stays behind and Modified is still false.
    DragFilesOver(list, QEvent::DragEnter, list.Center(0), data.get());
    DragFilesOver(list, QEvent::DragMove, list.UpperHalf(1), data.get());
    DragFilesOver(list, QEvent::Drop, list.UpperHalf(1), data.get());
    EXPECT_EQ(list.Captions(), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(c.InsertTop(), -1);
    EXPECT_EQ(c.DropPosition(), -2);
    EXPECT_FALSE(c.Modified());
}
