#pragma once
// The program main: start-up in two stages and the shut-down in the opposite order.
//   Stage 1 (StartUp): the foundation's units (product constants check, product settings,
//   which settle the command line and the data folder), then the settings unit.
//   Stage 2 (RunMainWindow): the main window gets the song folder, the message loop runs
//   until the window closes, and the window is destroyed.
//   Shut-down (ShutDown): the settings unit's finalization; then songs still on their way to
//   the product are delivered (the program ends once the product has them all or counts as
//   gone, and the user is told how many did not arrive); then the foundation's finalization.
// Nothing of this runs in static initialisers; the command line is captured in main().
#include <QString>
#include <QStringList>

namespace tunelog {

// The program's arguments as main() received them (item 0 the program).
QStringList CaptureCommandLine(int argc, char** argv);

// Stage 1. False when another instance runs: the program then ends at once with exit code 0.
bool StartUp();

// Stage 2: creates and shows the main window, runs the message loop, destroys the window.
// Returns the loop's exit code; 0 without showing the window when a termination signal
// came during start-up.
int RunMainWindow();

// Shut-down of the units in the opposite order of StartUp; safe after a partial start-up.
void ShutDown();

// The whole program: creates the application object, runs the stages and returns the exit code.
int TunelogMain(int argc, char** argv);

} // namespace tunelog
