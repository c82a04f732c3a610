#pragma once
// The settings unit: the process-wide objects of the application (the single-instance
// lock, the program settings and the SongSelect client). They live from
// SettingsInitialization to SettingsFinalization; the main window lives inside that span
// and may use them without checks.
#include <QString>
#include <QStringList>

#include "foundation/QKPersistent.h"
#include "foundation/gui/LVCommon.h"
#include "songselect/SongSelectAPIv2.h"

namespace tunelog {

// The program settings, kept in the text form of a component stream. Published properties
// in file order: FormStorage, HiddenColumns, ColumnOrder, PrintVisibleColumns,
// SelectedStyleSheetName, MsgOnceSongSelectInfo, ExcelExportFolder.
class TIniPXT : public TPersistent {
    TUNELOG_PERSISTENT(TIniPXT)
public:
    // FormStorage empty; HiddenColumns "Titel #2", "Titel #3", "Titel #4"; ColumnOrder
    // empty; both Booleans false; the style sheet name and the export folder empty.
    TIniPXT();

    // Window positions per form.
    TFormPositionStorage* FormStorage() const { return FFormStorage.get(); }
    void SetFormStorage(const TFormPositionStorage& value) { FFormStorage->Assign(value); }
    // Captions of the hidden grid columns (compared without regard to case; not sorted).
    const QStringList& HiddenColumns() const { return FHiddenColumns; }
    void SetHiddenColumns(const QStringList& value) { FHiddenColumns = value; }
    // Field names of all grid columns in display order.
    const QStringList& ColumnOrder() const { return FColumnOrder; }
    void SetColumnOrder(const QStringList& value) { FColumnOrder = value; }
    bool PrintVisibleColumns() const { return FPrintVisibleColumns; }
    void SetPrintVisibleColumns(bool value) { FPrintVisibleColumns = value; }
    const QString& SelectedStyleSheetName() const { return FSelectedStyleSheetName; }
    void SetSelectedStyleSheetName(const QString& value) { FSelectedStyleSheetName = value; }
    bool MsgOnceSongSelectInfo() const { return FMsgOnceSongSelectInfo; }
    void SetMsgOnceSongSelectInfo(bool value) { FMsgOnceSongSelectInfo = value; }
    // The folder of the last Excel export (empty: none yet); the next export's save dialog
    // starts there.
    const QString& ExcelExportFolder() const { return FExcelExportFolder; }
    void SetExcelExportFolder(const QString& value) { FExcelExportFolder = value; }

    // True when `caption` is among HiddenColumns (without regard to case).
    bool IsColumnHidden(const QString& caption) const { return FHiddenColumns.contains(caption, Qt::CaseInsensitive); }

    // Keeps the file name for SaveToFile, creates its folder and loads the file when it
    // exists (either form). Never raises: an error is shown in the error dialog and the
    // properties keep the values they had when it came. A damaged file (read, but not
    // loadable) is first copied to "<name>.bad" (replacing an older one), since the next save
    // replaces it; the error's message says where the copy is (at most kMaxFileSize of it).
    // A file larger than any settings file could be (kMaxFileSize), or one that is no plain
    // file (a named pipe, a link to a device), counts as damaged without being read.
    void LoadFromFile(const QString& fileName);
    static constexpr qint64 kMaxFileSize = qint64(16) << 20;
    // Writes the text form to the kept file name through its temporary file
    // (TemporarySaveName). Never raises: an error is shown in the error dialog and the old
    // file stays as it was.
    void SaveToFile() const;
    const QString& FileName() const { return FFileName; }

private:
    std::unique_ptr<TFormPositionStorage> FFormStorage;
    QStringList FHiddenColumns;
    QStringList FColumnOrder;
    bool FPrintVisibleColumns = false;
    QString FSelectedStyleSheetName;
    bool FMsgOnceSongSelectInfo = false;
    QString FExcelExportFolder;
    QString FFileName;
};

// The program settings; exists from SettingsInitialization to SettingsFinalization.
extern TIniPXT* IniPXT;

// The one SongSelect client; exists from SettingsInitialization to SettingsFinalization.
extern TSongSelectAPI* SongSelectAPI;

// "$XDG_CONFIG_HOME/Lyrivox/Tunelog.cfg".
QString SettingsFileName();
// The product's SongSelect configuration file, in the product data folder.
QString SongSelectConfigFileName();

// Removes the temporary files that a process of ours, killed while it saved the settings
// file, the SongSelect configuration or the print design, left beside them (or beside the
// files their links name): only plain files with our tag and this machine's name whose
// process has ended (platform/SafeFile.h). Called by SettingsInitialization.
void RemoveLeftOverTemporaryFiles();


// Start-up, stage 1 (after the foundation's product settings are read). Returns false
// when another instance is running: that instance was brought to the front and this
// process must end at once with exit code 0, showing nothing and writing nothing.
// Takes the single-instance lock (once). False when another instance runs; that instance
// has then been asked to come to the front.
bool EnsureSingleInstance();

bool SettingsInitialization();

// Shut-down, after the main window is gone: writes the program settings, frees the
// SongSelect client and releases the single-instance lock. Does only what the
// initialization set up; safe to call when it stopped early or never ran.
void SettingsFinalization();

} // namespace tunelog
