#pragma once
// The program's main window: every song of the song folder in one grid that can be sorted,
// filtered, grouped and arranged, with a toolbar, a status bar with the song count and two
// docks (preview and folder tree). It may also serve as a modal song picker (ShowModal,
// FileName).
//
// Creation chooses the language, prepares the columns (captions, widths, the column buttons,
// hidden columns and column order from the program settings) and restores the window's
// position; the first showing scans the song folder inside the progress dialog; destruction
// stores the position and the column order.
#include "app/commands/SongCommands.h"
#include "app/preview/SongPreviewHost.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTable.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAction;
class QComboBox;
class QDockWidget;
class QEventLoop;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tunelog {

class SongTableModel;
class TGridExcelExport;
class TGridPrintCommand;
class TGroupByBox;
class TGroupedSongModel;
class TSongGridProxy;
class TSongGridView;
class TLVProgressDialog;
class TFolderTreeView;
class TSongPreview;
class TSongSelectCommands;
class TSongDragDrop;

class TTunelogForm : public QMainWindow, private ISongCommandsHost, private ISongPreviewHost {
    Q_OBJECT
    Q_PROPERTY(QString SongDir READ SongDir WRITE SetSongDir)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
public:
    // FormCreate: language, quality-check columns, position, column buttons, hidden columns,
    // column order, print option, caption, docks hidden, the song tables.
    explicit TTunelogForm(QWidget* parent = nullptr);
    // FormDestroy: stores the position and the column order, posts a pending edit.
    ~TTunelogForm() override;

    QString SongDir() const { return FSongDir; }
    void SetSongDir(const QString& value) { FSongDir = value; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }

    // Shows the window modally as a song picker: SongDir := GetSongDir first. Returns the
    // modal result (mrOk after Enter in the grid, mrCancel after Escape or closing); an
    // exception meanwhile beeps, is shown and gives mrCancel.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value);

    // The AbsoluteFileName of the grid's current record ('' when there is none or it is Null).
    QString GetSelectedFileName() const;
    void SelectedSong2FileNameProp();

    // The first scan and F5: the folder is scanned inside the progress dialog, the folder
    // tree gets its root, the before-post handlers are attached, the count is shown and the
    // first row gets the focus.
    void WMPostShow();
    // F5: posts a pending edit, detaches the before-post handlers and scans again.
    void Rescan();

    // The step every command that writes the grid's edits takes first (F5, closing, and any
    // command that reads or writes song files): an open grid cell editor hands its text to
    // the table, then the pending edit of each song table is posted, so the write-back runs.
    // A refused post is shown and its edit stays pending; false then, and the command should
    // not go on.
    bool PostPendingEdit();
    // Escape: the pending edits are dropped and the preview shows its file again. False when
    // there was none.
    bool CancelPendingEdit();

    // The before-post handler (the write-back of grid edits) attached to both song tables
    // after every scan. Empty: nothing is attached.
    void SetWriteBackHandler(SongTable::BeforePostHook handler) override { FWriteBackHandler = std::move(handler); }
    bool WriteBackAttached() const;

    TSongsDataModule& SongsDataModule() { return *FSongsDataModule; }
    // The program ends with this window: its destruction leaves the song records to the
    // process's end instead of freeing them one by one.
    void LeaveSongsToProcessEnd() { FLeaveSongsToProcessEnd = true; }

    // The grid: its view, the sort/filter model and the grouping.
    TSongGridView* Grid() const { return cxSongGrid; }
    TSongGridProxy* GridProxy() const { return FProxy; }
    TGroupByBox* GroupByBox() const { return FGroupByBox; }
    void SetGroupColumns(const QList<int>& columns);
    // Logical grid column (= song table model column) of a design column, -1 for none.
    int GridColumn(int designColumn) const;
    // The grid's columns (design indexes) in their display order.
    QList<int> DisplayedColumns() const;
    bool ColumnVisible(int designColumn) const;
    QString StatusText() const;

    // The file, view and schedule commands and the folder tree they filter by.
    TSongCommands* Commands() const { return FCommands; }
    // The SongSelect commands (app/commands/SongSelectLookup.h); null without the program's SongSelect client.
    TSongSelectCommands* SongSelectCommands() const { return FSongSelectCommands; }
    // The song text preview and the write-back context of its song.
    TSongPreview* Preview() const { return FPreview; }
    // Dragging songs out of the grid and dropping files on the folder tree.
    TSongDragDrop* DragDrop() const { return FDragDrop; }
    TFolderTreeView* FolderTree() const;
    // The song table the grid shows: the all-songs table until the schedule is loaded.
    SongTable& ShownTable() const;

    // The column check buttons in design order (27: the publisher check and the transposed
    // key have none); each carries its design column index as data.
    const QList<QAction*>& ColumnButtons() const { return FColumnButtons; }
    // A column button was clicked: every column with the button's caption (without case)
    // follows its state, and HiddenColumns follows too.
    void ColumnButtonClick(QAction* button);

    // The print command and the Excel export (app/report/GridPrintCommand.h, app/report/GridExcelExport.h).
    TGridPrintCommand* PrintCommand() const { return FPrintCommand; }
    TGridExcelExport* ExcelExport() const { return FExcelExport; }

    // Toolbar "Standard" and its items in order (separators included).
    QToolBar* StandardBar() const { return FStandardBar; }

    QAction* btnPrint = nullptr;
    QAction* btnExportToExcel = nullptr;
    QAction* btnVisibleColumns = nullptr;
    QAction* btnShowFolders = nullptr;
    QAction* btnShowText = nullptr;
    QAction* btnEdit = nullptr;
    QAction* BtnAddToAblaufPlan = nullptr;
    QAction* btnLoadSchedule = nullptr;
    QAction* btnSongSelect = nullptr;
    QAction* btnSongSelectLogin = nullptr;
    QAction* btnSongSelectLogout = nullptr;
    QAction* btnCCLIDisclaimer = nullptr;
    QAction* btnPrintVisibleColumns = nullptr;
    QAction* btnOpenPath = nullptr;
    QMenu* smColumns = nullptr;
    QMenu* smGrid = nullptr;
    QMenu* smSongSelect = nullptr;
    QDockWidget* dxSongtextDockPanel = nullptr;
    QDockWidget* dxFolderDockPanel = nullptr;
    QPlainTextEdit* SongMemo = nullptr;
    QComboBox* DBLangCount = nullptr;
    QTreeView* FoldersTView = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createToolbar();
    void createDocks();
    void createGrid();
    void createColumnButtons();
    void applyColumnOrder(const QStringList& order);
    QStringList currentColumnOrder() const;
    void setColumnVisible(int designColumn, bool visible);
    void showFilterPopup(int logicalColumn);
    // The "Edit Mode" button: grid cell editing and the preview's editing on exactly when down.
    void btnEditClick(bool down);
    void setGridModel(bool grouped);
    void attachWriteBack();
    void detachWriteBack();
    int currentSourceRow() const;
    void FormShortCut(QKeyEvent* event, bool& handled);
    // What postPendingEdit does with an edit whose song file refuses it.
    enum class TRefusedEdit {
        Keep, // the refusal is shown, the edit stays pending, and false is returned
        // The same, except that the edit of an all-songs file that another program changed
        // is dropped (saying so): the files are about to be read again.
        DropChangedElsewhere,
        // The window is closing: the user is asked whether to drop the edit and close or to
        // keep the window open with it (false). An edit of a file that another program
        // changed is kept as with Keep; its message says how to go on.
        AskToDrop,
    };
    // PostPendingEdit with the given way of handling a refusal.
    bool postPendingEdit(TRefusedEdit refused);
    // The program is being ended: the pending edits are posted once; a refused one is
    // dropped and reported in one message that says it stays unsaved.
    void postPendingEditBeforeTermination();
    QString songFolder() const;
    void wireCommands();

    // ISongCommandsHost
    QStringList SelectedRowFileNames() const override;
    QList<int> SelectedTableRows() const override;
    QString CurrentRowFileName() const override { return GetSelectedFileName(); }
    QString PreviewFileName() const override;
    QString SongFolder() const override { return songFolder(); }
    TSongsDataModule& SongTables() override { return *FSongsDataModule; }
    SongTable& GridTable() override { return ShownTable(); }
    bool PostGridEdit() override { return PostPendingEdit(); }
    void DetachWriteBackHandler() override { detachWriteBack(); }
    void AttachWriteBackHandler() override { attachWriteBack(); }
    void ShowScheduleTable() override;
    void SetFolderFilter(const QString& folder) override;
    void ClearGridFilter() override;

    // ISongPreviewHost (SongTables and SetWriteBackHandler above)
    QPlainTextEdit* PreviewMemo() const override { return SongMemo; }
    QComboBox* PreviewLangCombo() const override { return DBLangCount; }
    QDockWidget* PreviewDock() const override { return dxSongtextDockPanel; }
    QAction* EditModeButton() const override { return btnEdit; }
    QAbstractItemView* PreviewGrid() const override;
    SongTableModel* ShownSongModel() const override;
    int FocusedRow() const override { return currentSourceRow(); }

    QString FSongDir;
    QString FFileName;
    std::unique_ptr<TSongsDataModule> FSongsDataModule;
    QStringList FSelectedFileNames;
    QStringList FDropFileNames;
    bool FSongMemoModified = false;
    QString FSongMemoSongFileName;
    QPointer<TLVProgressDialog> FProgress;

    SongTable::BeforePostHook FWriteBackHandler;
    bool FWriteBackAttached = false;
    int FModalResult = 0;
    QEventLoop* FModalLoop = nullptr;
    bool FScanning = false;
    bool FLeaveSongsToProcessEnd = false;
    // The key press that FormShortCut saw and passed on, while it goes up to the window.
    const QEvent* FPassedOnKey = nullptr;

    TSongGridView* cxSongGrid = nullptr;
    SongTableModel* FSongsModel = nullptr;
    SongTableModel* FScheduleModel = nullptr;
    SongTableModel* FShownModel = nullptr; // the one of the two the grid shows
    TSongCommands* FCommands = nullptr;
    TSongSelectCommands* FSongSelectCommands = nullptr;
    TSongDragDrop* FDragDrop = nullptr;
    TSongPreview* FPreview = nullptr;
    TSongGridProxy* FProxy = nullptr;
    TGroupedSongModel* FGrouped = nullptr;
    TGroupByBox* FGroupByBox = nullptr;
    QToolBar* FStandardBar = nullptr;
    QLabel* FStatusPanel = nullptr;
    QList<QAction*> FColumnButtons;
    QAction* liVisibleColumns = nullptr;
    TGridPrintCommand* FPrintCommand = nullptr;
    TGridExcelExport* FExcelExport = nullptr;
};

} // namespace tunelog
