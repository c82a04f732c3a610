#pragma once
// Ending the program by a signal (SIGTERM at logout or shutdown, SIGHUP when the terminal
// goes, SIGINT from Ctrl+C) closes it as the user would: the top-level windows are closed in
// the event loop, so pending edits are posted and settings are written before it quits.
//
// A request is never lost. A modal dialog open at the time is cancelled as by Escape (a
// progress dialog thereby stops its task), and the windows are closed once no modal dialog
// is left. A request that comes before the main loop runs (say, while a start-up error is
// shown) is kept: start-up asks TerminationRequested() before it opens the main window.
// A message that the windows' close handlers show while the program ends (an edit that
// could not be saved) is closed after a second, so the program ends after at most that one
// message even when nobody is there to answer it.
#include <QObject>

namespace tunelog::platform {

// Installs the handlers once per process; later calls do nothing. Needs a QApplication.
void InstallTerminationSignalHandlers();

// True once a termination signal came to this process (set in the signal handler itself, so
// long work that does not turn the event loop sees it too).
bool TerminationRequested();

} // namespace tunelog::platform
