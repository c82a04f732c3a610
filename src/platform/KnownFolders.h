#pragma once
// The user's special folders and the kind of storage a path lies on. Windows known
// folders map to the XDG folders through QStandardPaths, so everything honours the XDG
// variables (tests point them into temporary folders).
#include <QString>
#include <QStringList>

namespace tunelog::platform {

enum class KnownFolder {
    RoamingAppData, // $XDG_CONFIG_HOME
    LocalAppData,   // $XDG_DATA_HOME
    Profile,        // $HOME
    Documents,      // XDG documents folder
    Pictures,       // XDG pictures folder
    Videos,         // XDG videos folder
    ProgramFiles,   // /usr (see programFilesFolders for all of them)
};

// The folder's path without a trailing "/"; empty when the system names none.
// With `create` a missing folder is created with its parents.
QString knownFolderPath(KnownFolder folder, bool create);

// The folders that play the part of "Program Files": /usr and /opt, each with a trailing "/".
QStringList programFilesFolders();

// Kinds of storage, numbered like the Windows drive types.
enum DriveKind : int {
    DriveUnknown = 0,   // could not be determined
    DriveNoRootDir = 1, // the path's file system does not exist
    DriveRemovable = 2, // USB stick, memory card
    DriveFixed = 3,
    DriveRemote = 4,    // network file system
    DriveCdRom = 5,     // ISO 9660 / UDF media
    DriveRamDisk = 6,   // tmpfs, ramfs
};

// The kind of storage that holds `path` (the nearest existing parent is asked).
int driveKindOfPath(const QString& path);

// The mount point that holds `path`, without a trailing "/" ("" for the root file system).
QString mountRootOfPath(const QString& path);

// The running executable's absolute file path (empty when it cannot be found).
QString executableFilePath();

} // namespace tunelog::platform
