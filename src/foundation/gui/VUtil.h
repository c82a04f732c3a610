#pragma once
// Message pumps and delays for code that runs long on the user-interface thread, and the
// dark-style test of a control.
#include <QtGlobal>

class QWidget;

namespace tunelog {

// Waits until an event arrives for this thread or MSecs pass, serving what arrives (Qt
// cannot wait for events without handling them). True when the time ran out.
bool WaitForInput(quint32 MSecs);

// Handles pending events except keyboard and mouse input, which stay queued. False when
// there was nothing to handle.
bool ProcessOneMessage();
// Handles the events pending now, except keyboard and mouse input. Events posted while
// they are handled wait for the next pump, so a busy timer cannot keep this running.
void ProcessPendingMessages();

// Waits MSecs (on a monotonic clock) while keeping every window responsive: events,
// including user input, are handled as they arrive; nothing runs while none come.
void DelayProcessMessages(quint32 MSecs);
// The same, but keyboard and mouse input stay queued during the wait.
void DelayPumpMessages(quint32 MSecs);

// True when the control's style paints its client area black (a dark style).
bool StyleClientIsBlack(const QWidget* Control);

} // namespace tunelog
