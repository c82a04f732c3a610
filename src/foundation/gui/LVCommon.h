#pragma once
// Stored positions of a program's windows between runs: one entry per form name with the
// window's bounds, window state and the pixel density at which the bounds were taken.
// The storage is a persistent collection; its owner saves it in a component stream.
//
// Qt works in device-independent pixels, so our own entries are written with DPI 96;
// entries with another DPI (hand-edited, or from the program on another platform) are
// scaled to 96 when they are applied.
#include "foundation/QKPersistent.h"

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace tunelog {

enum TWindowState : qint32 { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// The density our entries are written at and restored for.
constexpr qint32 kFormPositionDpi = 96;
// How far a restored window may stick out past the monitor's left edge.
constexpr qint32 kFormLeftOverhang = 20;

class TFormPositionItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TFormPositionItem)
public:
    const QString& FormName() const { return FFormName; }
    void SetFormName(const QString& value) { FFormName = value; }
    qint32 Left() const { return FLeft; }
    void SetLeft(qint32 value) { FLeft = value; }
    qint32 Top() const { return FTop; }
    void SetTop(qint32 value) { FTop = value; }
    qint32 Width() const { return FWidth; }
    void SetWidth(qint32 value) { FWidth = value; }
    qint32 Height() const { return FHeight; }
    void SetHeight(qint32 value) { FHeight = value; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState value) { FWindowState = value; }
    // Pixels per inch when saved; 0 when not recorded (then applied unscaled).
    qint32 DPI() const { return FDPI; }
    void SetDPI(qint32 value) { FDPI = value; }

private:
    qint32 FWidth = 0;
    qint32 FTop = 0;
    qint32 FHeight = 0;
    QString FFormName;
    qint32 FLeft = 0;
    TWindowState FWindowState = wsNormal;
    qint32 FDPI = 0;
};

// What restoring a form does, worked out from the entry alone (see PlanFormRestore).
struct TFormRestorePlan {
    enum class Action { Keep, Center, SetBounds };
    Action action = Action::Keep;
    bool setState = false;           // an entry was found: apply `state`
    TWindowState state = wsNormal;   // never wsMinimized: the program does not start as an icon
    QRect bounds;                    // SetBounds: the window's normal geometry
};

// The restore rule. `entry` is the first entry of the form's name (nullptr: none);
// `currentDpi` the density the bounds are wanted for; `monitor` the reference monitor's
// work area; `currentState` the form's window state now.
// - No entry: a maximised form stays as it is, any other is centred.
// - Entry: its state (minimised becomes normal); its rectangle scaled by currentDpi / DPI
//   (DPI 0: unscaled) with each corner rounded half to even; then kept on the monitor: the
//   left edge at most kFormLeftOverhang pixels left of it, the top edge not above it, the
//   right and bottom edges not past it. A rectangle that straddles an edge is first moved
//   back with its size (so a window left across two monitors keeps its size); only what is
//   still larger than the monitor is cut. A rectangle that does not reach onto the monitor,
//   or has no width or height, is centred instead.
TFormRestorePlan PlanFormRestore(const TFormPositionItem* entry, qint32 currentDpi, const QRect& monitor,
                                 TWindowState currentState);

// The top-left corner that centres a form of `size` on `monitor` (differences halved,
// truncating toward zero).
QPoint CenteredFormPosition(const QRect& monitor, const QSize& size);

class TFormPositionStorage : public TCollection {
    TUNELOG_PERSISTENT(TFormPositionStorage)
public:
    TFormPositionStorage();

    TFormPositionItem* Add();
    TFormPositionItem* GetItem(qint32 index) const;
    void SetItem(qint32 index, const TFormPositionItem& value);

    // In every call an empty formName stands for the form's class name.
    // Updates the last entry of that name (or appends one) with the form's normal geometry,
    // DPI 96 and its window state.
    void SaveForm(const QWidget* form, const QString& formName);
    // Applies the first entry of that name, or centres the form (see PlanFormRestore); from
    // then on the form remembers the state it is minimised from (TrackWindowPlacement).
    void RestoreForm(QWidget* form, const QString& formName) const;
    // Deletes every entry of that name.
    void RemoveForm(const QWidget* form, const QString& formName);
    bool ContainsForm(const QWidget* form, const QString& formName) const;
    // Centres the form on the reference monitor without changing its size.
    static void CenterForm(QWidget* form);

    // Index of the first / last entry of that name (without regard to case), -1 when none.
    qint32 IndexOfFirst(const QString& name) const;
    qint32 IndexOfLast(const QString& name) const;

    // The work area of the monitor of the application's main window (a visible top-level
    // QMainWindow other than `form`), else of the primary monitor.
    static QRect ReferenceMonitor(const QWidget* form);
};

} // namespace tunelog
