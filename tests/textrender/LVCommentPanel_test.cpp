/*
 * Drives two widgets through their public calls, synthetic mouse events and grabbed pixels: a
 * comment panel with a close box, and a strip whose height follows its scale. The panel tests
 * mostly take a panel from shownPanel, ask it for its close rectangle and aim the pointer at the
 * middle of that rectangle, so they keep working when the box moves. Drawing is judged by
 * comparing pixels with the background colour. Input is sent either straight to the panel or
 * through the native window, where Qt itself chooses the receiving widget.
 */
#include "textrender/gui/LVCommentPanel.h"
#include "textrender/gui/Office2007Controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// Color() keeps blue in the high byte, so 0x80FFFF is red FF, green FF, blue 80. QRgb keeps red
// there, which gives FFFF80 behind an opaque alpha.
constexpr QRgb panelYellow = 0xFFFFFF80; // $80FFFF as RGB

QPoint centre(const TRect& r)
{
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// A shown panel 300 × 50 at the given scale.
std::unique_ptr<TCommentPanel> shownPanel(float scale = 1.0f)
{
    auto panel = std::make_unique<TCommentPanel>();
    panel->SetScaleFactor(scale);
    // The size is not multiplied by the scale: the width stays 300, and expected close box
    // positions can be written as 300 minus an offset.
    panel->resize(300, 50);
    panel->show();
    return panel;
}


// Pixels of the grabbed panel that are not the background, as one bounding box.
QRect inkOutsideBackground(const QImage& image, QRgb background)
{
    // A null rectangle united with a pixel's rectangle becomes that rectangle, so the result stays
    // empty only if no pixel differs. Alpha is forced to opaque on both sides of the comparison
    // and never counts as a difference.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000) != (background | 0xFF000000))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(CommentPanel, NewPanelIsHiddenYellowAndFiftyHigh)
{
    TCommentPanel panel;
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(panel.height(), 50);
    EXPECT_EQ(panel.Color(), 0x80FFFFu);
    EXPECT_TRUE(panel.AllowClose());
    EXPECT_TRUE(panel.Text().isEmpty());
}

TEST(CommentPanel, CloseBoxFollowsTheScale)
{
    auto panel = shownPanel(1.0f);
    EXPECT_EQ(panel->CloseButtonRect(), (TRect{300 - 19, 5, 300 - 3, 21}));
    // Each edge offset is scaled and rounded on its own: 19 gives 28, 3 gives 4, 5 gives 8 and 21
    // gives 32. The box runs from 272 to 296 and from 8 to 32, still a square, now of 24 pixels.
    panel->SetScaleFactor(1.5f); // 28.5, 4.5, 7.5 and 31.5 round half to even
    EXPECT_EQ(panel->CloseButtonRect(), (TRect{300 - 28, 8, 300 - 4, 32}));
    panel->SetScaleFactor(1.0f);
    // Starting from 1.0 again, 120 / 96 gives the 1.25 expected below, and 41 × 1.25 = 51.25
    // rounds to 51.
    panel->ChangeScale(120, 96);
    EXPECT_FLOAT_EQ(panel->ScaleFactor(), 1.25f);
    EXPECT_EQ(panel->ScaledValue(41), 51);
}

TEST(CommentPanel, PictureSetDependsOnTheScale)
{
    auto panel = shownPanel(1.0f);
    EXPECT_EQ(panel->ClosePicture().width(), 16);
    panel->SetScaleFactor(1.25f);
    EXPECT_EQ(panel->ClosePicture().width(), 32);

    // The 32-pixel picture is drawn into the 20-pixel box, not beyond it.
    panel->SetColor(0x80FFFF);
    const QImage image = panel->grab().toImage();
    const TRect box = panel->CloseButtonRect();
    // The panel has no text, so the close picture is the only possible ink.
    const QRect ink = inkOutsideBackground(image, panelYellow);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(box.Left, box.Top, box.Width(), box.Height()).contains(ink)) << ink.x() << "," << ink.y();
}

TEST(CommentPanel, ClickInTheCloseBoxHides)
{
    auto panel = shownPanel();
    const QPoint c = centre(panel->CloseButtonRect());
    // Starting outside the box makes the next move an entry into it.
    QTest::mouseMove(panel.get(), QPoint(5, 5));
    QTest::mouseMove(panel.get(), c);
    EXPECT_TRUE(panel->MouseInCloseButton());
    QTest::mousePress(panel.get(), Qt::LeftButton, Qt::NoModifier, c);
    EXPECT_TRUE(panel->CloseButtonDown());
    EXPECT_EQ(panel->ClosePicture().width(), 16);
    QTest::mouseRelease(panel.get(), Qt::LeftButton, Qt::NoModifier, c);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->CloseButtonDown());
}

TEST(CommentPanel, PressesThatDoNotClose)
{
    // Left of and below the close box, which covers 281 to 297 across and 5 to 21 down at scale 1.
    const QPoint outside(20, 40);
    for (Qt::KeyboardModifier mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        auto panel = shownPanel();
        const QPoint c = centre(panel->CloseButtonRect());
        QTest::mousePress(panel.get(), Qt::LeftButton, mod, c);
        EXPECT_FALSE(panel->CloseButtonDown()) << mod;
        // The release carries no modifier, so the modifier held at the press is the sole reason
        // the panel stays open.
        QTest::mouseRelease(panel.get(), Qt::LeftButton, Qt::NoModifier, c);
        EXPECT_TRUE(panel->isVisible()) << mod;
    }

    {   // press, move out, release outside
        auto panel = shownPanel();
        const QPoint c = centre(panel->CloseButtonRect());
        QTest::mousePress(panel.get(), Qt::LeftButton, Qt::NoModifier, c);
        QTest::mouseMove(panel.get(), outside);
        EXPECT_FALSE(panel->MouseInCloseButton());
        QTest::mouseRelease(panel.get(), Qt::LeftButton, Qt::NoModifier, outside);
        EXPECT_TRUE(panel->isVisible());
    }
    {   // a press outside the box
        auto panel = shownPanel();
        QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, outside);
        EXPECT_TRUE(panel->isVisible());
    }
    {   // the right button
        auto panel = shownPanel();
        QTest::mouseClick(panel.get(), Qt::RightButton, Qt::NoModifier, centre(panel->CloseButtonRect()));
        EXPECT_TRUE(panel->isVisible());
    }
}

// Input through the window, as the platform delivers it: while the button is held the panel
// keeps the mouse and gets no Leave, only moves outside its rectangle.
TEST(CommentPanel, PressLeaveComeBackReleaseDoesNotHide)
{
    // The panel covers columns 10 to 309 and rows 100 to 149 of the window, so the three points
    // lie above it, one pixel to its left, and beyond the 400 × 200 window.
    const struct {
        const char* name;
        QPoint away; // in window coordinates
    } cases[] = {
        {"onto another part of the dialog", QPoint(20, 20)},
        {"just left of the panel", QPoint(9, 120)},
        {"out of the window", QPoint(-30, 300)},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(400, 200);
        // The window owns the panel and deletes it at the end of each round.
        auto* panel = new TCommentPanel(&window);
        panel->setGeometry(10, 100, 300, 50);
        panel->setVisible(true);
        window.show();
        // The native handle exists only once the window has been shown.
        QWindow* handle = window.windowHandle();
        ASSERT_NE(handle, nullptr);
        const QPoint box = panel->mapTo(&window, centre(panel->CloseButtonRect()));

        QTest::mouseMove(handle, box);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, box);
        EXPECT_TRUE(panel->CloseButtonDown()) << c.name;
        QTest::mouseMove(handle, c.away);
        // Leaving the box drops the pressed state for good: coming back does not restore it, so
        // the release over the box below finds nothing to complete.
        EXPECT_FALSE(panel->CloseButtonDown()) << c.name;
        QTest::mouseMove(handle, box);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, box);
        EXPECT_TRUE(panel->isVisible()) << c.name;

        // A press that stays on the box still closes.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, box);
        QTest::mouseMove(handle, box + QPoint(2, 1));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, box + QPoint(2, 1));
        EXPECT_TRUE(panel->isHidden()) << c.name;
    }
}

TEST(CommentPanel, WithoutCloseButton)
{
    auto panel = shownPanel();
    panel->SetAllowClose(false);
    // The rectangle is still available while closing is not allowed, which lets the test aim at
    // where the button would be.
    const QPoint c = centre(panel->CloseButtonRect());
    QTest::mouseMove(panel.get(), QPoint(5, 5));
    EXPECT_FALSE(panel->MouseInCloseButton());
    QTest::mouseMove(panel.get(), c);
    EXPECT_TRUE(panel->MouseInCloseButton()); // hover is tracked all the same
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, c);
    EXPECT_TRUE(panel->isVisible());
    // An empty text and no button: only the background.
    EXPECT_TRUE(inkOutsideBackground(panel->grab().toImage(), panelYellow).isEmpty());
}

TEST(CommentPanel, DrawsItsMarkupInsideTheMargins)
{
    auto panel = shownPanel();
    panel->SetAllowClose(false);
    panel->resize(300, 60);
    panel->SetText(QStringLiteral("<wordwrap><font:DejaVu Sans><h:-12>Hello <b>world</b>, a comment that wraps "
                                  "within the strip of the dialog"));
    const QImage image = panel->grab().toImage();
    const QRect ink = inkOutsideBackground(image, panelYellow);
    ASSERT_FALSE(ink.isEmpty());
    // The text area is 270 × 30 at (10, 10). The slack widens it to columns 10 to 281 and rows 6
    // to 45, so glyphs may overhang slightly.
    EXPECT_TRUE(QRect(10, 10, 300 - 30, 60 - 30).adjusted(0, -4, 2, 6).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.height(), 14); // wrapped onto a second line
}

TEST(DialogBottomPanel, HeightIsFixedByTheScale)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addStretch();
    // Created without a parent; adding it to the window's layout hands it to the window, which
    // deletes it.
    auto* strip = new TRXVistaDialogBottomPanelEx;
    layout->addWidget(strip);
    strip->SetScaleBy(1.0f);
    EXPECT_EQ(strip->height(), 41);
    strip->SetScaleBy(1.25f);
    window.resize(400, 600);
    window.show();
    // Lets the pending layout work run first, so the height read next is the one the layout
    // settled on, not a leftover. The stretch takes the rest of the 600 pixels.
    QApplication::processEvents();
    EXPECT_EQ(strip->height(), 51);
    strip->resize(400, 200);
    EXPECT_EQ(strip->height(), 51);
}

TEST(DialogBottomPanel, LightAndDarkColours)
{
    TRXVistaDialogBottomPanelEx strip;
    strip.SetScaleBy(1.0f);
    strip.resize(100, 41);
    QImage image = strip.grab().toImage();
    // Row 0 is an edge line with its own colour; row 20 samples the fill beneath it. The mask
    // drops alpha.
    EXPECT_EQ(image.pixel(50, 0) & 0xFFFFFF, 0xDFDFDFu);
    EXPECT_EQ(image.pixel(50, 20) & 0xFFFFFF, 0xF0F0F0u);

    QPalette dark = strip.palette();
    // A black background role selects the dark pair of colours; black itself is not what gets
    // painted.
    dark.setColor(strip.backgroundRole(), Qt::black);
    strip.setPalette(dark);
    image = strip.grab().toImage();
    EXPECT_EQ(image.pixel(50, 0) & 0xFFFFFF, 0x494949u);
    EXPECT_EQ(image.pixel(50, 20) & 0xFFFFFF, 0x383838u);
}

TEST(DialogBottomPanel, HandCursor)
{
    const QCursor hand = ScreenCursor(crHandPan);
    EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
    // QCursor would place the hot spot at the pixmap's centre, (16, 16), if none were given.
    EXPECT_EQ(hand.hotSpot(), QPoint(7, 1));
    EXPECT_EQ(hand.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(ScreenCursor(5).shape(), Qt::ArrowCursor);
}

TEST(CommentPanel, TextKeepsClearOfTheCloseButton)
{
    // The login dialog's explanation in blue, on panels around the dialog's 628 pixels: the
    // lines wrap before they reach the close box, whatever width puts a word at the edge.
    const QString text = QStringLiteral(
        "<wordwrap><c:clBlue>The built-in web browser could not be loaded (or has stopped), so the CCLI login page "
        "cannot be shown here. Workaround: Press and hold down the Shift key while clicking on \"CCLI Login\" to log "
        "in with your own web browser.");
    // The background has blue 128 and red 255 and fails the test; pure blue passes, and so does an
    // edge pixel mixed half and half, at about blue 191 and red 127.
    const auto isText = [](QRgb p) { return qBlue(p) > qRed(p) + 16; }; // blue over the yellow
    for (const float scale : {1.0f, 1.5f}) {
        // Steps of 3 shift the wrapping point a little each time, giving 21 widths per scale. The
        // width is in real pixels; only the height is scaled.
        for (int width = 600; width <= 660; width += 3) {
            auto panel = shownPanel(scale);
            panel->resize(width, panel->ScaledValue(80));
            panel->SetText(text);
            const QImage image = panel->grab().toImage();
            const TRect box = panel->CloseButtonRect();
            int rightmost = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (isText(image.pixel(x, y)))
                        rightmost = std::max(rightmost, x);
            // Without this check a panel that drew no text, leaving -1, or wrapped far too early
            // would pass the comparison with the box.
            ASSERT_GT(rightmost, width / 2) << width << " at " << scale;
            EXPECT_LT(rightmost, box.Left) << width << " at " << scale;
        }
    }
}
