#include "app/u_Settings.h"

#include "app/report/GridReportLink.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/gui/QKFindInstance.h"
#include "foundation/PlugInUtil.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace tunelog {

TIniPXT* IniPXT = nullptr;
TSongSelectAPI* SongSelectAPI = nullptr;

const PersistentClass& TIniPXT::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TIniPXT>(QStringLiteral("TIniPXT"), &TPersistent::staticClass())
            .object(QStringLiteral("FormStorage"), &TIniPXT::FormStorage)
            .property(QStringLiteral("HiddenColumns"), &TIniPXT::HiddenColumns, &TIniPXT::SetHiddenColumns)
            .property(QStringLiteral("ColumnOrder"), &TIniPXT::ColumnOrder, &TIniPXT::SetColumnOrder)
            .property(QStringLiteral("PrintVisibleColumns"), &TIniPXT::PrintVisibleColumns, &TIniPXT::SetPrintVisibleColumns)
            .property(QStringLiteral("SelectedStyleSheetName"), &TIniPXT::SelectedStyleSheetName,
                      &TIniPXT::SetSelectedStyleSheetName)
            .property(QStringLiteral("MsgOnceSongSelectInfo"), &TIniPXT::MsgOnceSongSelectInfo,
                      &TIniPXT::SetMsgOnceSongSelectInfo)
            .property(QStringLiteral("ExcelExportFolder"), &TIniPXT::ExcelExportFolder, &TIniPXT::SetExcelExportFolder)
            .build();
    return cls;
}

TIniPXT::TIniPXT()
    : FFormStorage(std::make_unique<TFormPositionStorage>()),
      FHiddenColumns{QStringLiteral("Titel #2"), QStringLiteral("Titel #3"), QStringLiteral("Titel #4")}
{
}

void TIniPXT::LoadFromFile(const QString& fileName)
{
    try {
        FFileName = fileName;
        const QFileInfo info(fileName);
        if (!QDir().mkpath(info.absolutePath()))
            throw EFileError(TextById("IDS_FolderNotCreated", "Cannot create the folder \"%1\"")
                .arg(info.absolutePath()));
        if (info.exists())
            LoadPersistentFromFile(*this, fileName, kMaxFileSize);
    } catch (const EFileError& e) {
        ReportException(e);
    } catch (const std::exception& e) {
        // The file is damaged (or no plain file, or larger than any settings file): the next
        // save replaces it, so a copy is kept.
        ReportError(ExceptionMessage(e) + QStringLiteral("\r\n") + KeepDamagedFileCopy(fileName, kMaxFileSize));
    }
}

void TIniPXT::SaveToFile() const
{
    try {
        SavePersistentToFile(*this, FFileName, true);
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

QString SettingsFileName()
{
    return GetAppDataFolder(QString()) + QStringLiteral("Lyrivox/Tunelog.cfg");
}

QString SongSelectConfigFileName()
{
    return GetProductDataFolder() + QStringLiteral("SongSelect.cfg");
}

void RemoveLeftOverTemporaryFiles()
{
    const QString data = GetProductDataFolder();
    QSet<QString> folders;
    for (const QString& file : {SettingsFileName(), SongSelectConfigFileName(), data + kPrintDesignFileName,
                                data + kPrintStyleFileName}) {
        // Each folder a save of these files writes into, once.
        const QString folder = QFileInfo(platform::resolveSymlinks(file)).absolutePath();
        if (!folders.contains(folder)) {
            folders.insert(folder);
            platform::removeLeftOverTemporariesIn(QFile::encodeName(folder));
        }
    }
}

namespace {
bool g_initialized = false;

const QString kInstanceMutexName = QStringLiteral("Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}");
// Owned from the start-up to the end of the shut-down.
std::unique_ptr<TInstanceMutex> g_instanceMutex;
} // namespace

bool EnsureSingleInstance()
{
    if (g_instanceMutex)
        return true;
    // When another instance holds the lock, it is asked over its activation socket to come
    // to the front (whatever its caption) and this process ends without reading or writing
    // any file.
    g_instanceMutex = CreateInstanceMutex(kInstanceMutexName);
    if (!g_instanceMutex) {
        ActivateInstance(kInstanceMutexName);
        return false;
    }
    QObject::connect(g_instanceMutex.get(), &TInstanceMutex::activationRequested,
                     [] { ActivateOwnWindow(QStringLiteral("TTunelogForm")); });
    return true;
}

bool SettingsInitialization()
{
    if (g_initialized)
        return true;

    if (!EnsureSingleInstance())
        return false;

    // A save cut short by a kill left its temporary file: it goes before anything is saved.
    RemoveLeftOverTemporaryFiles();

    // Program settings (the loader reports its own errors and never throws).
    IniPXT = new TIniPXT();
    IniPXT->LoadFromFile(SettingsFileName());

    // The SongSelect client; a damaged configuration file is reported and the client goes
    // on with the values it held.
    SongSelectAPI = new TSongSelectAPI(LoadSongSelectSettings());
    try {
        SongSelectAPI->LoadConfig(SongSelectConfigFileName());
    } catch (const std::exception& e) {
        ReportException(e);
    }

    g_initialized = true;
    return true;
}

void SettingsFinalization()
{
    if (!g_initialized)
        return;
    g_initialized = false;

    // Program settings (the writer reports its own errors and never throws).
    if (IniPXT) {
        IniPXT->SaveToFile();
        delete IniPXT;
        IniPXT = nullptr;
    }

    // The SongSelect client writes its configuration only when it changed it since the file
    // was last read (the product may have written a newer one meanwhile).
    if (SongSelectAPI) {
        try {
            SongSelectAPI->SaveConfigIfChanged();
        } catch (const std::exception& e) {
            ReportException(e);
        }
        delete SongSelectAPI;
        SongSelectAPI = nullptr;
    }

    // The instance lock goes last.
    g_instanceMutex.reset();
}

} // namespace tunelog
