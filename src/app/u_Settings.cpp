#include "app/u_Settings.h"

#include "foundation/ErrorReport.h"
#include "foundation/gui/QKFindInstance.h"

namespace tunelog {

namespace {
bool g_initialized = false;

const QString kInstanceMutexName = QStringLiteral("Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}");
// Owned from the start-up to the end of the shut-down.
std::unique_ptr<TInstanceMutex> g_instanceMutex;
} // namespace

bool SettingsInitialization()
{
    if (g_initialized)
        return true;

    // Single instance. When another instance holds the lock, it is asked over its
    // activation socket to come to the front (whatever its caption) and this process ends
    // before anything below reads or writes a file.
    g_instanceMutex = CreateInstanceMutex(kInstanceMutexName);
    if (!g_instanceMutex) {
        ActivateInstance(kInstanceMutexName);
        return false;
    }
    QObject::connect(g_instanceMutex.get(), &TInstanceMutex::activationRequested,
                     [] { ActivateOwnWindow(QStringLiteral("TTunelogForm")); });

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

    // The instance lock goes last.
    g_instanceMutex.reset();
}

} // namespace tunelog
