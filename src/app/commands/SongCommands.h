#pragma once
// The main form's commands on song files, on the product's schedule and on the view:
// add the selected songs to the running product's schedule, load the product's saved
// schedule into the grid, filter the grid by the folder chosen in the folder tree, copy,
// cut or trash the focused song file (Ctrl+C, Ctrl+X, Ctrl+Delete in the grid) and show the
// previewed song in its folder.
//
// The commands reach the form only through ISongCommandsHost; the form owns the commands
// object (a child of the form) and wires its buttons and the grid to it.
//
// Failures: a schedule file that cannot be read is shown and the grid keeps its table; a
// song file that cannot go to the trash keeps its row and the user is told; messages to a
// product that does not run are dropped without a word (one-way channel), and when a
// running product stops taking them the user is told how many songs did not reach it.
//
// The messages to the product go through the program's queue to it (ProductMessageQueue,
// foundation/QKIpc.h); the window never waits for them. The queue outlives the window: what
// still waits when the window closes is delivered, or counted and told, at the program's
// end (app/Tunelog.h).
#include "foundation/QKIpc.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;

namespace tunelog {

class SongTable;
class TSongsDataModule;

class ISongCommandsHost {
public:
    virtual ~ISongCommandsHost() = default;

    // The AbsoluteFileName of every selected row in the grid's order, top to bottom (in
    // edit mode the one row of the selected cell).
    virtual QStringList SelectedRowFileNames() const = 0;
    // The rows of GridTable() the selected grid rows show, in the same order: one pass over
    // the selection, so that a whole library selected costs no more than reading it once.
    virtual QList<int> SelectedTableRows() const = 0;
    // The AbsoluteFileName of the grid's current record, '' when there is none.
    virtual QString CurrentRowFileName() const = 0;
    // The song file shown in the preview, '' when none.
    virtual QString PreviewFileName() const = 0;
    // The song folder the grid was filled from.
    virtual QString SongFolder() const = 0;
    virtual TSongsDataModule& SongTables() = 0;
    // The song table the grid shows.
    virtual SongTable& GridTable() = 0;

    // Posts a pending grid edit (the write-back runs for it); false when it was refused
    // (the user has been told and the edit stays pending).
    virtual bool PostGridEdit() = 0;
    // Removes and attaches again the write-back handler of both song tables.
    virtual void DetachWriteBackHandler() = 0;
    virtual void AttachWriteBackHandler() = 0;
    // The grid shows the schedule table, sorted by schedule position only.
    virtual void ShowScheduleTable() = 0;
    // The grid's filter becomes the one condition Folder = folder; or is emptied.
    virtual void SetFolderFilter(const QString& folder) = 0;
    virtual void ClearGridFilter() = 0;
};

class TSongCommands : public QObject {
    Q_OBJECT
public:
    TSongCommands(ISongCommandsHost& host, QObject* parent = nullptr);

    // The paths of the selected rows, rebuilt by each command that needs them.
    const QStringList& SelectedFileNames() const { return FSelectedFileNames; }
    void CollectSelectedFileNames();

    // "Add To Schedule": one add-song message per selected row, in the grid's order, queued
    // for the product; the names that a message cannot carry (and names that are not UTF-8
    // on disk) are not sent and are reported in one message.
    void BtnAddToAblaufPlanClick();
    // The queue of messages to the product's mailslot (ProductMessageQueue).
    TMailSlotQueue& ProductMessages() { return ProductMessageQueue(); }
    // "Load Schedule": posts a pending edit, reads "Autosave.col" of the product data
    // folder into the schedule table and shows it sorted by position. The write-back
    // handlers are attached again in every case.
    void btnLoadScheduleClick();
    void LoadSchedule(const QString& scheduleFile);
    // "Show Folders" pressed or released; released, the grid's filter is emptied.
    void btnShowFoldersClick(bool down);
    // The tree's current folder changed: only the songs directly in it show (while "Show
    // Folders" is down; else nothing changes).
    void FoldersTViewFocusChanged(const QString& path);
    // "Open Path": the file manager shows the previewed song in its folder; when nothing can
    // be started to show it, a message names the folder.
    void btnOpenPathClick();

    // Ctrl+Delete, Ctrl+C, Ctrl+X with Ctrl as the only modifier, on the current record's
    // file. True when the key was consumed (C and X; Delete is passed on).
    bool GridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Watches the grid's key presses for GridKeyDown.
    void WatchGrid(QAbstractItemView* grid);
    // What moves a file to the trash (DeleteToRecycleBin unless replaced, e.g. by a test).
    void SetTrashFunction(std::function<bool(const QString&)> trash) { FTrash = std::move(trash); }
    // The question before Ctrl+Delete moves a file to the trash: true to go on. By default a
    // Yes/No message box that names the file; a declined file keeps its rows.
    void SetTrashQuestion(std::function<bool(const QString&)> ask) { FAskTrash = std::move(ask); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deleteToTrash(const QString& path);
    // True (and the user told) when the file's name is not valid UTF-8: it must be renamed
    // in the file manager before it can be moved or trashed.
    bool refusedByItsName(const QString& path);

    ISongCommandsHost& FHost;
    QStringList FSelectedFileNames;
    // Compared by address only: events come while the grid is in its destructor.
    QPointer<QObject> FGrid;
    std::function<bool(const QString&)> FTrash;
    std::function<bool(const QString&)> FAskTrash;
    bool FFoldersShown = false; // "Show Folders" is down
};

// The message that `lost` songs did not reach the product because it stopped taking them.
QString SongsNotReceivedText(int lost);

} // namespace tunelog
