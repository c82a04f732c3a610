/*
 * Runs the event loop by hand for code that occupies the user-interface thread. The two delays
 * share one loop that sleeps until an event or a wake-up timer fires, and differ only in whether
 * user input is let through.
 */
#include "foundation/gui/VUtil.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <limits>

namespace tunelog {

namespace {

// Blocks until at least one event source fires (a wake-up timer after `msecs` among them)
// and handles what fired. True when the wake-up timer was what ended the wait.
bool waitForEvents(quint32 msecs, QEventLoop::ProcessEventsFlags flags)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return true;
    bool timedOut = false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, [&timedOut] { timedOut = true; });
    // QTimer takes its interval as an int, so larger values are cut to 2147483647. Without this
    // timer, WaitForMoreEvents could block for as long as no event came.
    wake.start(int(qMin<quint32>(msecs, quint32(std::numeric_limits<int>::max()))));
    dispatcher->processEvents(flags | QEventLoop::WaitForMoreEvents);
    return timedOut;
}

void delay(quint32 msecs, QEventLoop::ProcessEventsFlags flags)
{
    const QDeadlineTimer end(qint64(msecs), Qt::PreciseTimer);
    while (!end.hasExpired()) {
        // Measured afresh on each pass: in a 100 ms delay, an event finished at 30 ms leaves a
        // wait of at most 70.
        const qint64 remaining = end.remainingTime();
        if (remaining <= 0)
            break;
        // An event ended the wait early, so whatever else is queued is handled before sleeping
        // again.
        if (!waitForEvents(quint32(remaining), flags))
            QCoreApplication::processEvents(flags);
    }
}

} // namespace

bool WaitForInput(quint32 MSecs)
{
    return waitForEvents(MSecs, QEventLoop::AllEvents);
}

bool ProcessOneMessage()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    return dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProcessPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DelayProcessMessages(quint32 MSecs)
{
    delay(MSecs, QEventLoop::AllEvents);
}

void DelayPumpMessages(quint32 MSecs)
{
    delay(MSecs, QEventLoop::ExcludeUserInputEvents);
}

bool StyleClientIsBlack(const QWidget* Control)
{
    if (!Control)
        return false;
    const QColor fill = Control->palette().color(Control->backgroundRole());
    // The mask drops the alpha bits of rgb(): opaque black 0xFF000000 gives 0, while a dark grey
    // such as 0xFF1E1E1E does not count.
    return fill.isValid() && fill.alpha() == 255 && (fill.rgb() & 0xFFFFFF) == 0;
}

} // namespace tunelog
