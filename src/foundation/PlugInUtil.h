#pragma once
// Where the product Lyrivox keeps its data: the product data folder, the two values of its
// settings file "Lyrivox.ini" that this program needs (song base folder and UI language),
// the absolute song folder, and the product's command-line switches.
//
// InitializePlugInUtil (start-up) creates IniData, which reads "Lyrivox.ini" at once and so
// settles the command line and the data folder; FinalizePlugInUtil frees everything.
#include <QString>
#include <QStringList>
#include <functional>

namespace tunelog {

class TMailSlotQueue;

// The two values of "Lyrivox.ini" this program reads.
class TIniData {
public:
    TIniData(); // runs LoadSettings

    // Reads the settings file again. A missing file or key gives the defaults:
    // [Directories] FolienBaseDir = "Songs/"; [General] Language = "Deutsch" for a German
    // UI language, else "English". The "\" of the folder setting become "/".
    void LoadSettings();

    // GetProductDataFolder() + "Lyrivox.ini".
    QString GetIniFileName() const;

    QString SngBaseDir; // the song base folder as the settings write it (may be relative or hold a placeholder)
    QString Language;   // "Deutsch" or "English" as a rule
};

// The process-wide settings object (created on first use when start-up has not made it yet).
TIniData& IniData();

// The command line of the product. "-" always starts a switch; "/" only when the rest is a
// known switch name (so "/home/x" is a plain argument). Switches are matched whole and in any case.
class TLVGlobalSettings {
public:
    TLVGlobalSettings();                                 // parses CommandLine()
    explicit TLVGlobalSettings(const QStringList& argv); // argv[0] is the program

    void ParseCommandLine(const QStringList& argv);

    const QString& Folder_LVAppDataParam() const { return FFolder_LVAppDataParam; }
    bool ShowCmdLineHelp() const { return FShowCmdLineHelp; }
    // Parsed but without effect in this program.
    const QString& StartUpFileName() const { return FStartUpFileName; }
    const QString& ParamRFileName() const { return FParamRFileName; }
    const QString& AutoRun() const { return FAutoRun; }
    bool NoBeta() const { return FNoBeta; }
    bool NoSplash() const { return FNoSplash; }
    bool LoadBibles() const { return FLoadBibles; }
    bool SecondInstance() const { return FSecondInstance; }
    bool RegTemp() const { return FRegTemp; }

private:
    QString FStartUpFileName;
    bool FNoBeta = false;
    QString FFolder_LVAppDataParam;
    QString FAutoRun;
    bool FLoadBibles = false;
    bool FShowCmdLineHelp = false;
    bool FSecondInstance = false;
    bool FRegTemp = false;
    QString FParamRFileName;
    bool FNoSplash = false;
};

// The program's command line as main() received it (item 0 the program).
void SetCommandLine(const QStringList& argv);
QStringList CommandLine();

// The command-line object, parsed on first call.
TLVGlobalSettings& GetGlobalSettings();

// The product data folder with a trailing "/": the "-LVAppData" folder when given, else
// decided once per run by DecideProductDataFolder and cached.
QString GetProductDataFolder();

// What the data-folder rule looks at; injectable so every step can be tested.
struct ProductDataFolderInputs {
    QString exeDir;             // the program's folder, with "/"
    QString appDir;             // the roaming application-data folder + "Lyrivox/"
    qint32 exeDriveKind = 3;    // GetDriveKind of exeDir
    qint32 windowsMajor = 10;   // this platform counts as a current Windows (10.0)
    qint32 windowsMinor = 0;
    QStringList programFilesFolders; // each with "/"
    std::function<bool(const QString&)> fileExists;
};
// The inputs of this machine.
ProductDataFolderInputs CurrentProductDataFolderInputs();
// The rule: removable or CD-ROM drive: exeDir; Windows 6.0 or later: appDir; "Lyrivox.ini"
// in exeDir: exeDir; in appDir: appDir; exeDir below a program-files folder: appDir; else exeDir.
QString DecideProductDataFolder(const ProductDataFolderInputs& in);

// The local application-data folder + "Lyrivox/" (not cached, not created).
QString GetProductLocalDataFolder();

// The absolute song folder: IniData().SngBaseDir with its leading placeholder expanded,
// resolved against the program's folder ("Songs/" lies beside the program).
QString GetSongDir();

// Expands a placeholder at the start of path: "%My Documents%", "%My Pictures%",
// "%My Videos%", "%InstallDrive%", "%Profile%", "%DropBox%" (any case).
QString ExpandPathPlaceholders(const QString& path);

// The mount point that holds the program (the part a drive letter names on the home
// platform), without a trailing "/"; empty when the program lies on the root file system.
QString GetInstallDrive();

// The Dropbox client's personal (else business) folder from its "info.json"; empty when
// none is found (looked up again on the next call).
QString GetDropboxFolder();

// The folder of the running executable, with a trailing "/".
QString GetExeFolder();

// Sends the add-song message for one song file (its full path) to the product, which adds
// the song to its schedule, through a queue to its mailslot (LyrivoxMessagesMailSlot): it
// returns at once; a product that does not run gets nothing, and one that stops taking
// messages is reported by the queue (TMailSlotQueue::MessagesLost). Returns false, sending
// nothing, when the name cannot be written into the message as it is (see
// BuildAddSongMessage) or is not the file's name on disk (a name that is not UTF-8, shown
// decoded: platform/FileNameBytes.h).
bool SendAddSong(const QString& FileName, TMailSlotQueue& Queue);

// Start-up and shut-down of this unit.
void InitializePlugInUtil();
void FinalizePlugInUtil();

} // namespace tunelog
