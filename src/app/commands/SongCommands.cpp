#include "app/commands/SongCommands.h"

#include "app/commands/FolderTree.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKFileUtils.h"
#include "foundation/gui/QKClipboard.h"
#include "foundation/gui/QKControls.h"
#include "foundation/gui/QKVistaShell.h"
#include "platform/FileNameBytes.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>

namespace tunelog {

namespace {

bool askMoveToTrash(const QString& path)
{
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    qtTrId("IDS_ConfirmMoveToTrash").arg(path), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

TSongCommands::TSongCommands(ISongCommandsHost& host, QObject* parent)
    : QObject(parent), FHost(host), FTrash([](const QString& path) { return DeleteToRecycleBin(path, false, false); }),
      FAskTrash(askMoveToTrash)
{
    // Told once per batch that the product stopped taking, with the number of songs.
    connect(&ProductMessages(), &TMailSlotQueue::MessagesLost, this, [](int lost) { ReportError(SongsNotReceivedText(lost)); });
}

QString SongsNotReceivedText(int lost)
{
    return lost == 1 ? qtTrId("IDS_AddSongNotReceived") : qtTrId("IDS_AddSongsNotReceived").arg(lost);
}

void TSongCommands::CollectSelectedFileNames()
{
    FSelectedFileNames = FHost.SelectedRowFileNames();
}

void TSongCommands::BtnAddToAblaufPlanClick()
{
    CollectSelectedFileNames();
    QStringList notSent;
    for (const QString& path : std::as_const(FSelectedFileNames))
        if (!SendAddSong(path, ProductMessages()))
            notSent << path;
    // A name the message cannot carry is never sent as another name.
    if (!notSent.isEmpty())
        ReportError(qtTrId("IDS_AddSongNotSent").arg(notSent.join(QLatin1Char('\n'))));
}

void TSongCommands::btnLoadScheduleClick()
{
    LoadSchedule(GetProductDataFolder() + QStringLiteral("Autosave.col"));
}

void TSongCommands::LoadSchedule(const QString& scheduleFile)
{
    // The pending edit is written first; when it is refused the schedule is not loaded, so
    // the edit stays pending instead of being lost with the table switch.
    if (!FHost.PostGridEdit())
        return;
    FHost.DetachWriteBackHandler();
    try {
        // The schedule is read inside the progress dialog: the window answers, Cancel (and a
        // termination request) stops the load, and the grid then stays as it was.
        TLVProgressDialog dialog;
        if (auto* window = qobject_cast<QWidget*>(parent()))
            dialog.setParent(window, dialog.windowFlags());
        dialog.setWindowTitle(qtTrId("IDS_PleaseWait"));
        dialog.SetMessageText(qtTrId("IDS_LoadingSchedule"));
        dialog.SetShowProgress(true);
        dialog.SetShowCancelBtn(true);
        bool loaded = false;
        dialog.ShowModal(
            [&] { loaded = FHost.SongTables().LoadAblaufplan(scheduleFile, FHost.SongFolder(), &dialog); });
        if (loaded)
            FHost.ShowScheduleTable();
    } catch (const std::exception& e) {
        // The grid keeps the table it shows.
        ReportException(e);
    }
    FHost.AttachWriteBackHandler();
}

void TSongCommands::btnShowFoldersClick(bool down)
{
    FFoldersShown = down;
    if (!down)
        FHost.ClearGridFilter();
}

void TSongCommands::FoldersTViewFocusChanged(const QString& path)
{
    // The tree filters only while its button is down: with the button up, the grid goes on
    // showing every song whatever happens to the tree's folder.
    if (!FFoldersShown)
        return;
    // The chosen folder is gone: the songs are no longer filtered by a folder.
    if (path.isEmpty())
        FHost.ClearFolderFilter();
    else
        FHost.SetFolderFilter(FolderFilterText(FHost.SongFolder(), path));
}

bool TSongCommands::refusedByItsName(const QString& path)
{
    // A name that is not valid UTF-8 cannot be reached through the path shown for it.
    if (!platform::FileNameNeedsRenaming(path))
        return false;
    ReportError(qtTrId("IDS_RenameInFileManagerFirst").arg(path));
    return true;
}

void TSongCommands::btnOpenPathClick()
{
    const QString path = FHost.PreviewFileName();
    if (path.isEmpty())
        return;
    // Showing a file changes nothing: a name that is not UTF-8 is shown by its bytes on disk
    // (the file manager is where it can be renamed). Without a file manager the user gets the
    // folder to open by hand.
    OpenFolderAndSelectItem(path, [](const QString& folder) { ReportError(qtTrId("IDS_FolderNotOpened").arg(folder)); });
}

void TSongCommands::deleteToTrash(const QString& path)
{
    try {
        CheckSongFileNameWritable(path);
    } catch (const std::exception& e) {
        ReportException(e);
        return;
    }
    // Declined: the file and its rows stay, and nothing more is said.
    if (!FAskTrash(path))
        return;
    FTrash(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        // The song is gone from its folder: its rows go from both tables.
        FHost.SongTables().Remove(path);
        return;
    }
    // Refused or failed: the file stays, and so do its rows.
    ReportError(qtTrId("IDS_NotMovedToTrash").arg(path));
}

bool TSongCommands::GridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl alone: Ctrl+Shift+Delete and the like are not these commands.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    if (key != Qt::Key_Delete && key != Qt::Key_C && key != Qt::Key_X)
        return false;
    const QString path = FHost.CurrentRowFileName();
    if (path.isEmpty())
        return key != Qt::Key_Delete;
    switch (key) {
    case Qt::Key_Delete:
        deleteToTrash(path);
        return false; // passed on
    case Qt::Key_C:
        try {
            QKClipboard()->CopyFilesToClipboard(QStringList{path});
        } catch (const std::exception& e) {
            ReportException(e);
        }
        return true;
    case Qt::Key_X:
        if (refusedByItsName(path))
            return true;
        try {
            // Cut is a move: the pasting file manager would look for the shown name.
            CheckSongFileNameWritable(path);
            QKClipboard()->CutFilesToClipboard(QStringList{path});
        } catch (const std::exception& e) {
            ReportException(e);
        }
        return true;
    }
    return false;
}

void TSongCommands::WatchGrid(QAbstractItemView* grid)
{
    if (FGrid)
        FGrid->removeEventFilter(this);
    FGrid = grid;
    if (FGrid)
        FGrid->installEventFilter(this);
}

bool TSongCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (GridKeyDown(key->key(), key->modifiers()))
            return true;
    }
    // Ctrl+C would otherwise be offered to the grid as its own copy shortcut first.
    if (watched == FGrid && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
            && (key->key() == Qt::Key_C || key->key() == Qt::Key_X)) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tunelog
