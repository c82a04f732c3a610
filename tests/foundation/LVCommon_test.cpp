/*
 * Checks how a saved window position becomes a window's geometry again. The PlanFormRestore tests
 * pass a hand-built entry, a DPI and a monitor rectangle and read back a plan, so they need no
 * window at all. CenteredFormPosition is checked the same way on bare rectangles. The
 * TFormPositionStorage tests then save and restore real widgets, which needs a running
 * QGuiApplication with a primary screen, and finally send a storage through its text and binary
 * forms.
 */
#include "foundation/gui/LVCommon.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <memory>

using namespace tunelog;

namespace {

using Action = TFormRestorePlan::Action;

// The defaults, 96 DPI and wsNormal, equal the current DPI and state that the tests pass, so a
// test that leaves them out sees neither scaling nor a change of state. The caller owns the entry
// and lends it to PlanFormRestore with get().
std::unique_ptr<TFormPositionItem> entry(int left, int top, int width, int height, int dpi = 96,
                                         TWindowState state = wsNormal)
{
    auto e = std::make_unique<TFormPositionItem>();
    e->SetFormName(QStringLiteral("TTunelogForm"));
    e->SetLeft(left);
    e->SetTop(top);
    e->SetWidth(width);
    e->SetHeight(height);
    e->SetDPI(dpi);
    e->SetWindowState(state);
    return e;
}

// QRect takes x, y, width and height, so windows have to end at 1920 and 1040 here; the expected
// bounds below are worked out from these edges.
const QRect kMonitor(0, 0, 1920, 1040);
const QRect kLeftMonitor(-1920, -200, 1920, 1080); // a second monitor left of and above the primary

} // namespace

TEST(PlanFormRestore, WithoutEntryCentresUnlessMaximised)
{
    // Without an entry only the window's current state, the last argument, can decide. No saved
    // state exists either, so setState stays false and the window keeps the state it has.
    const TFormRestorePlan normal = PlanFormRestore(nullptr, 96, kMonitor, wsNormal);
    EXPECT_EQ(normal.action, Action::Center);
    EXPECT_FALSE(normal.setState);
    EXPECT_EQ(PlanFormRestore(nullptr, 96, kMonitor, wsMaximized).action, Action::Keep);
    EXPECT_EQ(PlanFormRestore(nullptr, 96, kMonitor, wsMinimized).action, Action::Center);
}

TEST(PlanFormRestore, BoundsScalingAndLimits)
{
    // Traced for "right and bottom moved back": 1800 + 400 = 2200 is 280 past 1920, so left
    // becomes 1520; 900 + 300 = 1200 is 160 past 1040, so top becomes 740. Size is cut only when
    // moving is not enough: 3000 wide goes to left 0 and then shrinks to 1920. An entry with no
    // part on the monitor is centred, as with left -500 and width 400, which ends at -100. The
    // huge position needs sums that do not wrap, since 2147483000 twice exceeds 32 bits.
    const struct {
        const char* name;
        int left, top, width, height, dpi;
        QRect monitor;
        Action action;
        QRect bounds;
    } cases[] = {
        {"as saved", 100, 50, 800, 600, 96, kMonitor, Action::SetBounds, QRect(100, 50, 800, 600)},
        {"DPI 0 unscaled", 100, 50, 800, 600, 0, kMonitor, Action::SetBounds, QRect(100, 50, 800, 600)},
        // 192 -> 96 halves every corner, halves to even: 50.5 -> 50, 51.5 -> 52, 250.5 -> 250, 202 stays.
        {"DPI 192 halves", 101, 103, 400, 301, 192, kMonitor, Action::SetBounds, QRect(50, 52, 200, 150)},
        {"DPI 48 doubles", 10, 20, 300, 200, 48, kMonitor, Action::SetBounds, QRect(20, 40, 600, 400)},
        {"left overhang at most 20", -50, 10, 400, 300, 96, kMonitor, Action::SetBounds, QRect(-20, 10, 400, 300)},
        {"small overhang kept", -15, 10, 400, 300, 96, kMonitor, Action::SetBounds, QRect(-15, 10, 400, 300)},
        {"top not above monitor", 10, -30, 400, 300, 96, kMonitor, Action::SetBounds, QRect(10, 0, 400, 300)},
        {"right and bottom moved back", 1800, 900, 400, 300, 96, kMonitor, Action::SetBounds, QRect(1520, 740, 400, 300)},
        {"wider than the monitor: moved, then cut", 1000, 10, 3000, 300, 96, kMonitor, Action::SetBounds,
         QRect(0, 10, 1920, 300)},
        {"taller than the monitor", 10, 500, 300, 2000, 96, kMonitor, Action::SetBounds, QRect(10, 0, 300, 1040)},
        {"negative origin", -1900, -150, 800, 600, 96, kLeftMonitor, Action::SetBounds, QRect(-1900, -150, 800, 600)},
        {"negative origin overhang", -2000, -300, 800, 600, 96, kLeftMonitor, Action::SetBounds,
         QRect(-1940, -200, 800, 600)},
        {"right of the monitor", 2000, 10, 400, 300, 96, kMonitor, Action::Center, QRect()},
        {"left of the monitor", -500, 10, 400, 300, 96, kMonitor, Action::Center, QRect()},
        {"zero width", 10, 10, 0, 300, 96, kMonitor, Action::Center, QRect()},
        {"negative height", 10, 10, 300, -5, 96, kMonitor, Action::Center, QRect()},
        {"on another monitor", 100, 100, 400, 300, 96, kLeftMonitor, Action::Center, QRect()},
        {"huge hand-edited values", 2147483000, 2147483000, 2147483000, 2147483000, 96, kMonitor, Action::Center,
         QRect()},
        {"huge size", 0, 0, 2147483647, 2147483647, 96, kMonitor, Action::SetBounds, kMonitor},
    };
    for (const auto& c : cases) {
        const auto e = entry(c.left, c.top, c.width, c.height, c.dpi);
        // The entry's DPI is scaled to the 96 given here, and the size follows from the scaled
        // corners. In the 192 row the bottom 103 + 301 = 404 becomes 202 and the top 52, which
        // leaves a height of 150.
        const TFormRestorePlan plan = PlanFormRestore(e.get(), 96, c.monitor, wsNormal);
        EXPECT_EQ(plan.action, c.action) << c.name;
        // The saved state is applied even where the saved bounds are rejected and the window is
        // centred.
        EXPECT_TRUE(plan.setState) << c.name;
        // A plan to centre carries no bounds that count, so the empty rectangles of those rows are
        // not compared.
        if (c.action == Action::SetBounds) {
            EXPECT_EQ(plan.bounds, c.bounds) << c.name;
        }
    }
}

TEST(PlanFormRestore, AWindowAcrossTwoMonitorsComesBackWithItsSize)
{
    // Saved while it straddled the primary monitor's right edge; restored again and again.
    auto e = entry(1700, 600, 800, 600);
    // The first pass moves the window: 1700 + 800 = 2500 is 580 past the edge, giving 1120, and
    // 600 + 600 = 1200 is 160 too low, giving 440. From then on 1120 + 800 = 1920 fits exactly, so
    // later passes must change nothing.
    for (int start = 0; start < 3; ++start) {
        const TFormRestorePlan plan = PlanFormRestore(e.get(), 96, kMonitor, wsNormal);
        ASSERT_EQ(plan.action, Action::SetBounds);
        EXPECT_EQ(plan.bounds, QRect(1120, 440, 800, 600)) << start;
        // Writing the plan back into the entry stands for saving at the end of each run; a rule
        // that cut the window instead of moving it would lose size here.
        e->SetLeft(plan.bounds.x());
        e->SetTop(plan.bounds.y());
        e->SetWidth(plan.bounds.width());
        e->SetHeight(plan.bounds.height());
    }
}

TEST(PlanFormRestore, WindowStateOfTheEntry)
{
    const struct {
        TWindowState saved, restored;
    } cases[] = {{wsNormal, wsNormal}, {wsMaximized, wsMaximized}, {wsMinimized, wsNormal}};
    for (const auto& c : cases) {
        const auto e = entry(10, 10, 300, 200, 96, c.saved);
        // The current state is wsNormal for each row, so a maximised result can only come from the
        // entry. A minimised entry becomes normal, which keeps a program from starting as an icon.
        const TFormRestorePlan plan = PlanFormRestore(e.get(), 96, kMonitor, wsNormal);
        EXPECT_TRUE(plan.setState);
        EXPECT_EQ(plan.state, c.restored) << c.saved;
        EXPECT_EQ(plan.bounds, QRect(10, 10, 300, 200)) << "the bounds stay the normal geometry";
    }
}

TEST(CenteredFormPosition, HalvesDifferencesTruncatingTowardZero)
{
    // The difference in size is halved first and the monitor's origin added afterwards. For width
    // 801 on the left monitor that is 1119 / 2 = 559, then -1920 + 559 = -1361. In the last row -3
    // / 2 = -1 gives -1921, while -1 / 2 = 0 leaves the top at -200.
    const struct {
        QRect monitor;
        QSize size;
        QPoint expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(800, 600), QPoint(560, 220)},
        {QRect(0, 0, 1920, 1040), QSize(801, 601), QPoint(559, 219)}, // odd differences: 1119 / 2, 439 / 2
        {QRect(-1920, -200, 1920, 1080), QSize(801, 600), QPoint(-1920 + 559, -200 + 240)},
        {QRect(0, 0, 800, 600), QSize(803, 601), QPoint(-1, 0)}, // -3 / 2 = -1 and -1 / 2 = 0, not floored
        {QRect(-1920, -200, 800, 600), QSize(803, 601), QPoint(-1921, -200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CenteredFormPosition(c.monitor, c.size), c.expected) << c.monitor.x() << "," << c.size.width();
}

TEST(TFormPositionStorage, NamesCompareWithoutCaseAndDuplicatesSplitSaveAndRestore)
{
    TFormPositionStorage storage;
    QWidget form;
    // The pointer is used again after a second Add and a save, so entries must keep their address
    // while the list grows.
    auto* first = storage.Add();
    first->SetFormName(QStringLiteral("Options"));
    first->SetLeft(1);
    auto* second = storage.Add();
    second->SetFormName(QStringLiteral("OPTIONS"));
    second->SetLeft(2);

    // The name passed in is what counts, not the widget's class. It has to match as a whole:
    // "Option" is only a prefix of "Options" and finds nothing.
    EXPECT_TRUE(storage.ContainsForm(&form, QStringLiteral("options")));
    EXPECT_FALSE(storage.ContainsForm(&form, QStringLiteral("Option")));
    EXPECT_EQ(storage.IndexOfFirst(QStringLiteral("oPtIoNs")), 0);
    EXPECT_EQ(storage.IndexOfLast(QStringLiteral("oPtIoNs")), 1);

    // Saving updates the last entry of the name (and takes over the spelling given).
    form.setGeometry(30, 40, 300, 200);
    storage.SaveForm(&form, QStringLiteral("options"));
    // The count stays at two because saving reuses an entry of that name and appends none.
    ASSERT_EQ(storage.Count(), 2);
    EXPECT_EQ(storage.GetItem(0)->Left(), 1);
    EXPECT_EQ(storage.GetItem(1)->Left(), 30);
    EXPECT_EQ(storage.GetItem(1)->FormName(), QStringLiteral("options"));

    // Restoring reads the first one.
    first->SetLeft(50);
    first->SetTop(60);
    first->SetWidth(320);
    first->SetHeight(240);
    // Saved at 96 DPI, so the bounds come back unscaled on a screen of the same DPI.
    first->SetDPI(96);
    QWidget other;
    storage.RestoreForm(&other, QStringLiteral("Options"));
    EXPECT_EQ(other.geometry(), QRect(50, 60, 320, 240));

    // Removal takes out each entry of the name, unlike saving and restoring, which touch one.
    storage.RemoveForm(&form, QStringLiteral("OPTIONS"));
    EXPECT_EQ(storage.Count(), 0);
}

TEST(TFormPositionStorage, SaveAndRestoreAWindow)
{
    TFormPositionStorage storage;
    // Positions below are offsets from this origin, so the test also holds where a panel or a
    // second screen moves the usable area away from 0, 0.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // First run: no entry. A normal window is centred, a maximised one left alone.
    QMainWindow fresh;
    // An odd size makes the halving round on a screen with even dimensions, so the window and
    // CenteredFormPosition must truncate alike.
    fresh.resize(301, 201);
    storage.RestoreForm(&fresh, QString());
    EXPECT_EQ(fresh.geometry().topLeft(), CenteredFormPosition(screen, QSize(301, 201)));
    EXPECT_EQ(fresh.size(), QSize(301, 201));

    // A maximised window is stored with its normal geometry, under its class name.
    QMainWindow window;
    window.setGeometry(screen.x() + 40, screen.y() + 30, 320, 200);
    window.setWindowState(Qt::WindowMaximized);
    // An empty name stands for the widget's class name, which is the key found in the entry below.
    storage.SaveForm(&window, QString());
    ASSERT_EQ(storage.Count(), 1);
    const TFormPositionItem* item = storage.GetItem(0);
    EXPECT_EQ(item->FormName(), QStringLiteral("QMainWindow"));
    EXPECT_EQ(QRect(item->Left(), item->Top(), item->Width(), item->Height()),
              QRect(screen.x() + 40, screen.y() + 30, 320, 200));
    EXPECT_EQ(item->WindowState(), wsMaximized);
    EXPECT_EQ(item->DPI(), 96);

    // Restored: maximised again, and the saved bounds are what it returns to.
    QMainWindow restored;
    storage.RestoreForm(&restored, QStringLiteral("qmainwindow"));
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
    // The bounds have to reach the window as its normal geometry and not be lost to maximising, or
    // leaving the maximised state would show some default size.
    EXPECT_EQ(restored.normalGeometry(), QRect(screen.x() + 40, screen.y() + 30, 320, 200));

    // A window saved minimised comes back normal.
    storage.GetItem(0)->SetWindowState(wsMinimized);
    QMainWindow fromIcon;
    // The window starts minimised itself, so the check below proves that restoring clears the
    // flag; a fresh window would pass without any work.
    fromIcon.setWindowState(Qt::WindowMinimized);
    storage.RestoreForm(&fromIcon, QStringLiteral("QMainWindow"));
    // The mask leaves out other flags, such as the active one, which are not the storage's
    // business.
    EXPECT_EQ(fromIcon.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowStates());
    EXPECT_EQ(fromIcon.geometry(), QRect(screen.x() + 40, screen.y() + 30, 320, 200));
}

TEST(TFormPositionStorage, RoundTripThroughTheTextStream)
{
    TFormPositionStorage storage;
    auto* a = storage.Add();
    a->SetFormName(QStringLiteral("TTunelogForm"));
    a->SetLeft(-1900);
    a->SetTop(12);
    a->SetWidth(1024);
    a->SetHeight(700);
    a->SetWindowState(wsMaximized);
    a->SetDPI(96);
    auto* b = storage.Add();
    b->SetFormName(QStringLiteral("Druckvorschau"));
    // The remaining properties of this entry are never set, so it shows that values left at their
    // defaults are written and read back too.
    b->SetDPI(0);

    // The flag picks the form: true writes text, false the binary form used at the end.
    const QByteArray text = SavePersistentToBytes(storage, true);
    // Every property is written, the zero ones too, in declared order.
    const QByteArray expectedItem = "    item\r\n"
                                    "      FormName = 'TTunelogForm'\r\n"
                                    "      Left = -1900\r\n"
                                    "      Top = 12\r\n"
                                    "      Width = 1024\r\n"
                                    "      Height = 700\r\n"
                                    "      WindowState = wsMaximized\r\n"
                                    "      DPI = 96\r\n"
                                    "    end\r\n";
    EXPECT_TRUE(text.contains(expectedItem)) << text.toStdString();
    // This line can only come from the second entry, as the first has 96.
    EXPECT_TRUE(text.contains("      DPI = 0\r\n")) << text.toStdString();

    TFormPositionStorage loaded;
    // The result tells which form was read, false for text and true for binary, and not whether
    // loading worked; the comparisons below show that.
    EXPECT_FALSE(LoadPersistentFromBytes(loaded, text));
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TFormPositionItem* x = storage.GetItem(i);
        const TFormPositionItem* y = loaded.GetItem(i);
        EXPECT_EQ(y->FormName(), x->FormName());
        EXPECT_EQ(y->Left(), x->Left());
        EXPECT_EQ(y->Top(), x->Top());
        EXPECT_EQ(y->Width(), x->Width());
        EXPECT_EQ(y->Height(), x->Height());
        EXPECT_EQ(y->WindowState(), x->WindowState());
        EXPECT_EQ(y->DPI(), x->DPI());
    }
    // And the binary form reads back alike.
    TFormPositionStorage fromBinary;
    EXPECT_TRUE(LoadPersistentFromBytes(fromBinary, SavePersistentToBytes(storage, false)));
    ASSERT_EQ(fromBinary.Count(), 2);
    EXPECT_EQ(fromBinary.GetItem(0)->WindowState(), wsMaximized);
    EXPECT_EQ(fromBinary.GetItem(0)->Left(), -1900);
}
