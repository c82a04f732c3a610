#include "app/u_Settings.h"

#include "foundation/ErrorReport.h"

namespace tunelog {

namespace {
bool g_initialized = false;
} // namespace

bool SettingsInitialization()
{
    if (g_initialized)
        return true;

    // ==== SEAM 1 (single instance) ====
    // Take the instance lock "Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}". When another
    // instance holds it, bring that instance's main window to the front and
    // `return false;` before anything below runs.

    // ==== SEAM 2 (program settings) ====
    // Create IniPXT and load GetAppDataFolder("") + "Lyrivox/Tunelog.cfg" (its loader
    // reports its own errors and never throws).

    // ==== SEAM 3 (SongSelect client) ====
    // Create SongSelectAPI and load GetProductDataFolder() + "SongSelect.cfg"; catch a load
    // failure here, show it with ReportException(e) and go on.

    g_initialized = true;
    return true;
}

void SettingsFinalization()
{
    if (!g_initialized)
        return;
    g_initialized = false;

    // ==== SEAM 2 (program settings) ====
    // When IniPXT exists: IniPXT->SaveToFile() (reports its own errors), then free it.

    // ==== SEAM 3 (SongSelect client) ====
    // Free SongSelectAPI (it writes its configuration file).

    // ==== SEAM 1 (single instance) ====
    // Free the instance lock last.
}

} // namespace tunelog
