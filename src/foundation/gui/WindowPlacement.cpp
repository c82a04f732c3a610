/*
 * Keeps, as a hidden child object of a window, the maximised or full-screen state it last had
 * while not minimised. An event filter updates that record, and the query finds it through the
 * window's children.
 */
#include "foundation/gui/WindowPlacement.h"

#include <QEvent>
#include <QWidget>

namespace tunelog {

namespace {

constexpr Qt::WindowStates kLargeStates = Qt::WindowMaximized | Qt::WindowFullScreen;
const QString kRecordName = QStringLiteral("tunelog_windowPlacement");

// Watches its parent window's state changes.
class TWindowPlacementRecord : public QObject {
public:
    explicit TWindowPlacementRecord(QWidget* window) : QObject(window), FWindow(window)
    {
        // recordOf() searches for this name, which is also what prevents a second record.
        setObjectName(kRecordName);
        FLargeState = window->windowState() & kLargeStates;
        window->installEventFilter(this);
    }

    Qt::WindowStates LargeState() const { return FLargeState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::WindowStateChange) {
            const Qt::WindowStates state = FWindow->windowState();
            // Going from maximised to minimised leaves the record at maximised; a later restore to
            // normal clears it.
            if (!(state & Qt::WindowMinimized))
                FLargeState = state & kLargeStates;
        }
        // The event is only observed, so the window still receives it.
        return false;
    }

private:
    QWidget* FWindow;
    Qt::WindowStates FLargeState;
};

const TWindowPlacementRecord* recordOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    // Found by name: the record has no meta-object of its own.
    return dynamic_cast<const TWindowPlacementRecord*>(window->findChild<QObject*>(kRecordName, Qt::FindDirectChildrenOnly));
}

} // namespace

void TrackWindowPlacement(QWidget* window)
{
    // The window, passed as parent, owns the new object and deletes it.
    if (window && !recordOf(window))
        new TWindowPlacementRecord(window);
}

Qt::WindowStates StateBeforeMinimised(const QWidget* window)
{
    if (const TWindowPlacementRecord* record = recordOf(window))
        return record->LargeState();
    return window ? window->windowState() & kLargeStates : Qt::WindowStates();
}

} // namespace tunelog
