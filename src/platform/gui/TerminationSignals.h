#pragma once
// Ending the program by a signal (SIGTERM at logout or shutdown, SIGHUP when the terminal
// goes, SIGINT from Ctrl+C) closes it as the user would: the top-level windows are closed in
// the event loop, so pending edits are posted and settings are written before it quits.
#include <QObject>

namespace tunelog::platform {

// Installs the handlers once per process; later calls do nothing. Needs a QApplication.
void InstallTerminationSignalHandlers();

} // namespace tunelog::platform
