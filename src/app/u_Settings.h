#pragma once
// The settings unit: the process-wide objects of the application (the single-instance
// lock, the program settings and the SongSelect client). They live from
// SettingsInitialization to SettingsFinalization; the main window lives inside that span
// and may use them without checks.
#include <QString>

namespace tunelog {

// ==== SEAM (program settings): the class TIniPXT and its global object go here. ====

// Start-up, stage 1 (after the foundation's product settings are read). Returns false
// when another instance is running: that instance was brought to the front and this
// process must end at once with exit code 0, showing nothing and writing nothing.
bool SettingsInitialization();

// Shut-down, after the main window is gone: writes the program settings, frees the
// SongSelect client and releases the single-instance lock. Does only what the
// initialization set up; safe to call when it stopped early or never ran.
void SettingsFinalization();

} // namespace tunelog
