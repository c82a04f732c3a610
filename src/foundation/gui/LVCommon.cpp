#include "foundation/gui/LVCommon.h"

#include "foundation/QKMath.h"
#include "foundation/gui/QKFindInstance.h"
#include "foundation/gui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tunelog {

const PersistentClass& TFormPositionItem::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TFormPositionItem>(QStringLiteral("TFormPositionItem"), &TCollectionItem::staticClass())
            .property(QStringLiteral("FormName"), &TFormPositionItem::FormName, &TFormPositionItem::SetFormName)
            .property(QStringLiteral("Left"), &TFormPositionItem::Left, &TFormPositionItem::SetLeft)
            .property(QStringLiteral("Top"), &TFormPositionItem::Top, &TFormPositionItem::SetTop)
            .property(QStringLiteral("Width"), &TFormPositionItem::Width, &TFormPositionItem::SetWidth)
            .property(QStringLiteral("Height"), &TFormPositionItem::Height, &TFormPositionItem::SetHeight)
            .enumeration(QStringLiteral("WindowState"), &TFormPositionItem::WindowState,
                         &TFormPositionItem::SetWindowState,
                         {QStringLiteral("wsNormal"), QStringLiteral("wsMinimized"), QStringLiteral("wsMaximized")})
            .property(QStringLiteral("DPI"), &TFormPositionItem::DPI, &TFormPositionItem::SetDPI)
            .build();
    return cls;
}

const PersistentClass& TFormPositionStorage::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TFormPositionStorage>(QStringLiteral("TFormPositionStorage"), &TCollection::staticClass()).build();
    return cls;
}

QPoint CenteredFormPosition(const QRect& monitor, const QSize& size)
{
    // C++ integer division truncates toward zero, as the rule wants.
    return QPoint(monitor.x() + (monitor.width() - size.width()) / 2,
                  monitor.y() + (monitor.height() - size.height()) / 2);
}

namespace {

// Moves [lo, hi) back into [min, max) as far as it fits (leftwards not past `edge`, the
// monitor's own edge, so an overhang is tolerated but never made), then cuts what still
// sticks out.
void fitInto(double& lo, double& hi, double min, double max, double edge)
{
    if (hi > max) {
        const double shift = std::min(hi - max, lo - edge);
        if (shift > 0) {
            lo -= shift;
            hi -= shift;
        }
    } else if (lo < min) {
        const double shift = std::min(min - lo, max - hi);
        if (shift > 0) {
            lo += shift;
            hi += shift;
        }
    }
    lo = std::max(lo, min);
    hi = std::min(hi, max);
}

} // namespace

TFormRestorePlan PlanFormRestore(const TFormPositionItem* entry, qint32 currentDpi, const QRect& monitor,
                                 TWindowState currentState)
{
    TFormRestorePlan plan;
    if (!entry) {
        plan.action = currentState == wsMaximized ? TFormRestorePlan::Action::Keep : TFormRestorePlan::Action::Center;
        return plan;
    }
    plan.setState = true;
    plan.state = entry->WindowState() == wsMaximized ? wsMaximized : wsNormal;

    // Corners in doubles: hand-edited values must not overflow on the way.
    double left = entry->Left();
    double top = entry->Top();
    double right = double(entry->Left()) + entry->Width();
    double bottom = double(entry->Top()) + entry->Height();
    if (entry->DPI() != 0 && entry->DPI() != currentDpi && currentDpi > 0) {
        const double f = double(currentDpi) / double(entry->DPI());
        const T2DMatrix zoom = T2DMatrix::Zoom(f, f);
        const TFloatPoint tl = (T2DMatrix::Move(left, top) * zoom).toFloatPoint();
        const TFloatPoint br = (T2DMatrix::Move(right, bottom) * zoom).toFloatPoint();
        left = std::nearbyint(tl.X);
        top = std::nearbyint(tl.Y);
        right = std::nearbyint(br.X);
        bottom = std::nearbyint(br.Y);
    }

    // Keep it on the monitor (exclusive right/bottom edges). A rectangle that does not
    // reach onto the monitor at all is centred; one that straddles an edge is moved back
    // with its size, and only what is still larger than the monitor is cut.
    const double minLeft = double(monitor.x()) - kFormLeftOverhang;
    const double maxRight = double(monitor.x()) + monitor.width();
    const double minTop = monitor.y();
    const double maxBottom = double(monitor.y()) + monitor.height();
    if (!(std::min(right, maxRight) > std::max(left, minLeft)) || !(std::min(bottom, maxBottom) > std::max(top, minTop))) {
        plan.action = TFormRestorePlan::Action::Center;
        return plan;
    }
    fitInto(left, right, minLeft, maxRight, monitor.x());
    fitInto(top, bottom, minTop, maxBottom, minTop);
    // All four edges now lie within the monitor (plus the overhang), so they fit an int.
    plan.action = TFormRestorePlan::Action::SetBounds;
    plan.bounds = QRect(int(left), int(top), int(right - left), int(bottom - top));
    return plan;
}

namespace {

QString effectiveName(const QWidget* form, const QString& formName)
{
    return formName.isEmpty() ? WindowClassName(form) : formName;
}

TWindowState windowStateOf(const QWidget* form)
{
    const Qt::WindowStates s = form->windowState();
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

} // namespace

TFormPositionStorage::TFormPositionStorage() : TCollection(itemClass<TFormPositionItem>()) {}

TFormPositionItem* TFormPositionStorage::Add()
{
    return static_cast<TFormPositionItem*>(TCollection::Add());
}

TFormPositionItem* TFormPositionStorage::GetItem(qint32 index) const
{
    return static_cast<TFormPositionItem*>(TCollection::GetItem(index));
}

void TFormPositionStorage::SetItem(qint32 index, const TFormPositionItem& value)
{
    TCollection::SetItem(index, value);
}

qint32 TFormPositionStorage::IndexOfFirst(const QString& name) const
{
    for (qint32 i = 0; i < Count(); ++i)
        if (GetItem(i)->FormName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint32 TFormPositionStorage::IndexOfLast(const QString& name) const
{
    for (qint32 i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->FormName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TFormPositionStorage::SaveForm(const QWidget* form, const QString& formName)
{
    const QString name = effectiveName(form, formName);
    const qint32 index = IndexOfLast(name);
    TFormPositionItem* item = index >= 0 ? GetItem(index) : Add();
    const TWindowState state = windowStateOf(form);
    // A maximised or minimised window is stored with the bounds it returns to.
    QRect r = form->geometry();
    if (state != wsNormal && form->normalGeometry().isValid())
        r = form->normalGeometry();
    item->SetFormName(name);
    item->SetLeft(r.x());
    item->SetTop(r.y());
    item->SetWidth(r.width());
    item->SetHeight(r.height());
    item->SetDPI(kFormPositionDpi);
    item->SetWindowState(state);
}

void TFormPositionStorage::RestoreForm(QWidget* form, const QString& formName) const
{
    const qint32 index = IndexOfFirst(effectiveName(form, formName));
    const TFormRestorePlan plan = PlanFormRestore(index >= 0 ? GetItem(index) : nullptr, kFormPositionDpi,
                                                  ReferenceMonitor(form), windowStateOf(form));
    // Qt keeps the normal geometry of the moment a window leaves the normal state, so the
    // bounds go in before the state changes.
    if (plan.setState && (form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    switch (plan.action) {
    case TFormRestorePlan::Action::Keep:
        break;
    case TFormRestorePlan::Action::Center:
        CenterForm(form);
        break;
    case TFormRestorePlan::Action::SetBounds:
        form->setGeometry(plan.bounds);
        break;
    }
    if (plan.setState && plan.state == wsMaximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    // From here on the form remembers the state it is minimised from (BringWindowToFront).
    TrackWindowPlacement(form);
}

void TFormPositionStorage::RemoveForm(const QWidget* form, const QString& formName)
{
    const QString name = effectiveName(form, formName);
    for (qint32 i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->FormName().compare(name, Qt::CaseInsensitive) == 0)
            Delete(i);
}

bool TFormPositionStorage::ContainsForm(const QWidget* form, const QString& formName) const
{
    return IndexOfLast(effectiveName(form, formName)) >= 0;
}

void TFormPositionStorage::CenterForm(QWidget* form)
{
    form->setGeometry(QRect(CenteredFormPosition(ReferenceMonitor(form), form->size()), form->size()));
}

QRect TFormPositionStorage::ReferenceMonitor(const QWidget* form)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w != form && w->isVisible() && qobject_cast<QMainWindow*>(w) && w->screen())
            return w->screen()->availableGeometry();
    }
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

} // namespace tunelog
