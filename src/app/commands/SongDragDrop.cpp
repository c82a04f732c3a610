#include "app/commands/SongDragDrop.h"

#include "app/commands/FolderTree.h"
#include "foundation/ErrorReport.h"
#include "foundation/gui/QKClipboard.h"
#include "foundation/gui/QKControls.h"
#include "platform/FileNameBytes.h"
#include "platform/gui/TerminationSignals.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tunelog {

namespace {

TDragOutcome runSystemDrag(QWidget* source, QMimeData* data, Qt::DropActions allowed, Qt::DropAction defaultAction)
{
    // The drag (and the data with it) is Qt's to free: on X11 the program that took the drop
    // asks for the data after exec() has returned.
    const QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(allowed, defaultAction);
    return TDragOutcome{action, drag ? drag->target() : nullptr};
}

// How long a drop's files may take before the progress dialog comes; until then the window
// handles everything but the user's input, which waits for the end.
constexpr qint64 kQuietTransferMs = 150;
// How often the waiting thread looks at the transfer.
constexpr auto kTransferPoll = std::chrono::milliseconds(20);
constexpr qint32 kTransferSteps = 1000;

bool isSongFile(const QString& path)
{
    return path.endsWith(QLatin1String(".sng"), Qt::CaseInsensitive);
}

} // namespace

QMimeData* MakeSongFilesDragData(const QStringList& files)
{
    // The clipboard's file formats: text/uri-list, the file managers' cut marks and the
    // preferred effect (a move, the drag's default).
    QMimeData* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    QByteArray gnome = "cut";
    for (const QUrl& url : urls)
        gnome += '\n' + url.toEncoded();
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setData(QStringLiteral("application/x-kde-cutselection"), "1");
    QByteArray effect(4, '\0');
    effect[0] = char(TQKClipboard::DROPEFFECT_MOVE);
    data->setData(TQKClipboard::PreferredDropEffectFormat(), effect);
    return data;
}

TSongDragDrop::TSongDragDrop(ISongCommandsHost& host, QAbstractItemView* grid, QMenu* rowMenu, QMenu* columnMenu,
                             QObject* parent)
    : QObject(parent), FHost(host), FGrid(grid), FGridWidget(grid), FRowMenu(rowMenu), FColumnMenu(columnMenu), FRunDrag(runSystemDrag)
{
    if (!FGrid)
        return;
    // The grid drags files, not its own items; dragging keeps a multiple selection (a press
    // on a selected row changes the selection only when the button comes up without a drag).
    FGrid->setDragEnabled(true);
    FGrid->setDragDropMode(QAbstractItemView::DragOnly);
    // The pop-up menus open from the mouse handlers (a right button may start a drag).
    FGrid->setContextMenuPolicy(Qt::DefaultContextMenu);
    FGrid->viewport()->installEventFilter(this);
    if (auto* table = qobject_cast<QTableView*>(FGrid.data()))
        table->horizontalHeader()->viewport()->installEventFilter(this);
}

void TSongDragDrop::AttachFolderTree(TFolderTreeView* tree)
{
    tree->SetDropHandler([this](const QStringList& files, const QString& folder, Qt::DropAction action) {
        return FoldersTViewDragDrop(files, folder, action);
    });
}

bool TSongDragDrop::onDataRow(const QPoint& pos) const
{
    return FGrid && FGrid->indexAt(pos).isValid();
}

bool TSongDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    // While the grid is being destroyed its viewport still sends events here; by then it is
    // a plain widget, no view any more, and is not to be used as one.
    QAbstractItemView* const grid = qobject_cast<QAbstractItemView*>(FGridWidget.data());
    if (!grid)
        return QObject::eventFilter(watched, event);
    if (watched == grid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            return MouseDown(e->button(), e->position().toPoint(), e->globalPosition().toPoint());
        }
        case QEvent::MouseMove:
            return MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            return MouseUp(e->button(), e->position().toPoint(), e->globalPosition().toPoint());
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // From the mouse the menu opens when the right button comes up without a drag.
            if (e->reason() == QContextMenuEvent::Keyboard && FRowMenu && grid->currentIndex().isValid()) {
                const QRect rect = grid->visualRect(grid->currentIndex());
                FRowMenu->popup(grid->viewport()->mapToGlobal(rect.center()));
            }
            return true;
        }
        default:
            break;
        }
    } else if (auto* table = qobject_cast<QTableView*>(grid);
               table && watched == table->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::RightButton && FColumnMenu) {
                FColumnMenu->popup(e->globalPosition().toPoint());
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TSongDragDrop::MouseDown(Qt::MouseButton button, const QPoint& pos, const QPoint&)
{
    FCanDrag = false;
    FDragStartPos = QPoint(-32767, -32767);
    if (button == Qt::LeftButton)
        FLButtonDown = true;
    else if (button == Qt::RightButton) {
        FRButtonDown = true;
        FDraggedSinceRightDown = false;
    }
    if ((button == Qt::LeftButton || button == Qt::RightButton) && onDataRow(pos)) {
        FCanDrag = true;
        FDragStartPos = pos;
    }
    return false; // the grid selects as usual
}

bool TSongDragDrop::MouseMove(const QPoint& pos)
{
    if ((!FLButtonDown && !FRButtonDown) || !FCanDrag)
        return false;
    // With a button held on a row, moving drags files; it never extends the selection.
    FSelectedFileNames = FHost.SelectedRowFileNames();
    if (FSelectedFileNames.isEmpty())
        return true;
    const int threshold = QApplication::startDragDistance();
    if (qAbs(pos.x() - FDragStartPos.x()) < threshold && qAbs(pos.y() - FDragStartPos.y()) < threshold)
        return true;
    if (FRButtonDown)
        FDraggedSinceRightDown = true;
    runDrag();
    return true;
}

bool TSongDragDrop::MouseUp(Qt::MouseButton button, const QPoint& pos, const QPoint& globalPos)
{
    if (button == Qt::LeftButton)
        FLButtonDown = false;
    else if (button == Qt::RightButton) {
        FRButtonDown = false;
        if (!FDraggedSinceRightDown && onDataRow(pos) && FRowMenu)
            FRowMenu->popup(globalPos);
        FDraggedSinceRightDown = false;
    }
    if (!FLButtonDown && !FRButtonDown)
        FCanDrag = false;
    return false;
}

void TSongDragDrop::runDrag()
{
    // Paths of an earlier drop from outside were taken into the tables at that drop; none
    // may be added again after this drag.
    FDropFileNames.clear();
    try {
        // A song reached through a name that is not UTF-8 cannot be copied or moved by its
        // shown path (neither here nor by the program it is dropped on).
        for (const QString& file : std::as_const(FSelectedFileNames))
            CheckSongFileNameWritable(file);
    } catch (const std::exception& e) {
        ReportException(e);
        FLButtonDown = false;
        FRButtonDown = false;
        FCanDrag = false;
        return;
    }
    FDragging = true;
    try {
        FRunDrag(FGrid, MakeSongFilesDragData(FSelectedFileNames), Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    } catch (const std::exception& e) {
        ReportException(e);
    }
    // The drag loop took the button's release.
    FLButtonDown = false;
    FRButtonDown = false;
    FCanDrag = false;
    FDragging = false;
}

void TSongDragDrop::DeleteRecordByFileName(const QString& FileName)
{
    SongTable& table = FHost.GridTable();
    const int row = table.findFileName(FileName);
    if (row >= 0)
        table.deleteRecord(row);
}

void TSongDragDrop::TransferFiles(std::vector<TDropFile>& files, bool copy, const QString& folder)
{
    struct Shared {
        std::atomic<qint64> copied{0};
        std::atomic<qint64> total{0};
        std::atomic<bool> stop{false};
    } shared;
    const std::function<void(qint64)> observer = FTransferObserver;
    std::packaged_task<void()> work([&files, &shared, &observer, copy, folder] {
        // The bytes to copy: every file of a copy, the files of a move that come from another
        // file system.
        qint64 total = 0;
        for (const TDropFile& file : files) {
            const QFileInfo info(file.Source);
            if (file.Pending && info.isFile() && (copy || !platform::onSameFileSystem(file.Source, folder)))
                total += info.size();
        }
        shared.total = total;
        for (TDropFile& file : files) {
            if (!file.Pending)
                continue;
            if (shared.stop)
                break;
            const qint64 before = shared.copied;
            const platform::CopyProgress progress = [&](qint64 copied, qint64) {
                shared.copied = before + copied;
                if (observer)
                    observer(before + copied);
                return !shared.stop;
            };
            file.Result = copy ? platform::copyFileNoReplace(file.Source, file.Target, &file.Error, progress)
                               : platform::moveFileNoReplace(file.Source, file.Target, &file.Error, progress);
            file.Pending = false;
        }
    });
    std::future<void> done = work.get_future();
    std::thread worker(std::move(work));
    const auto join = qScopeGuard([&] {
        shared.stop = true;
        worker.join();
    });
    const auto running = [&done] { return done.wait_for(kTransferPoll) != std::future_status::ready; };
    const auto stopWhenEnding = [&shared] {
        if (platform::TerminationRequested())
            shared.stop = true;
    };
    QElapsedTimer waited;
    waited.start();
    while (running() && waited.elapsed() < kQuietTransferMs && !shared.stop) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        stopWhenEnding();
    }
    if (running() && !shared.stop) {
        TLVProgressDialog dialog;
        dialog.setWindowTitle(qtTrId("IDS_PleaseWait"));
        dialog.SetMessageText(qtTrId(copy ? "IDS_DropCopying" : "IDS_DropMoving").arg(QFileInfo(folder).fileName()));
        dialog.SetShowProgress(true);
        dialog.SetMaxProgress(kTransferSteps);
        dialog.SetShowCancelBtn(true);
        dialog.ShowModal([&] {
            while (running()) {
                const qint64 total = shared.total;
                const qint64 step = total > 0 ? qMin<qint64>(shared.copied * kTransferSteps / total, kTransferSteps) : 0;
                dialog.ProgressStepItTimed(qint32(step)); // the bar, on its own pace
                QCoreApplication::processEvents(); // the windows, at every look
                if (dialog.Aborted())
                    shared.stop = true;
                stopWhenEnding();
            }
        });
    }
    done.wait();
    done.get(); // an exception of the transfer passes on
}

Qt::DropAction TSongDragDrop::FoldersTViewDragDrop(const QStringList& files, const QString& folder, Qt::DropAction action)
{
    if (action != Qt::CopyAction && action != Qt::MoveAction)
        return Qt::IgnoreAction;
    // A drop (from another program) that comes while the files of the last one are still being
    // carried is refused.
    if (FTransferring)
        return Qt::IgnoreAction;
    // Errors are told once the drop has ended: a dialog inside the drop would keep the
    // drag's source (perhaps a file manager) waiting for the drop's answer.
    const TDeferErrorReports deferred;
    // A pending edit is written while its song is still where its record says.
    if (!FHost.PostGridEdit())
        return Qt::IgnoreAction;
    const QString target = QDir::cleanPath(folder);
    std::vector<TDropFile> transfers;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (QDir::cleanPath(info.absolutePath()) == target)
            continue; // already in that folder
        TDropFile& transfer = transfers.emplace_back();
        transfer.Source = file;
        transfer.Target = target + QLatin1Char('/') + info.fileName();
        if (platform::FileNameNeedsRenaming(file)) {
            transfer.Pending = false;
            transfer.Result = platform::TransferResult::Failed;
            transfer.Error = qtTrId("IDS_RenameInFileManagerFirst").arg(file);
        }
    }
    // The files are carried off this thread; the window answers meanwhile.
    FTransferring = true;
    try {
        TransferFiles(transfers, action == Qt::CopyAction, target);
    } catch (const std::exception& e) {
        ReportException(e);
    }
    FTransferring = false;
    QStringList moved;
    QStringList produced;
    QStringList refused;
    for (const TDropFile& transfer : transfers) {
        QString reason;
        switch (transfer.Result) {
        case platform::TransferResult::Done:
            produced << transfer.Target;
            if (action == Qt::MoveAction)
                moved << transfer.Source;
            continue;
        case platform::TransferResult::Stopped:
            continue; // the user stopped it
        case platform::TransferResult::TargetExists:
            reason = qtTrId("IDS_DropTargetExists");
            break;
        case platform::TransferResult::IsAFolder:
            reason = qtTrId("IDS_DropIsAFolder");
            break;
        case platform::TransferResult::NotAPlainFile:
            reason = qtTrId("IDS_DropNotAPlainFile");
            break;
        case platform::TransferResult::Failed:
            reason = transfer.Error;
            break;
        }
        refused << QFileInfo(transfer.Source).fileName() + QStringLiteral(": ") + reason;
    }
    FDropFileNames = produced;
    if (!produced.isEmpty()) {
        // The tables follow exactly what happened on disk.
        FHost.DetachWriteBackHandler();
        try {
            for (const QString& file : std::as_const(moved))
                DeleteRecordByFileName(file);
            for (const QString& file : std::as_const(produced))
                if (isSongFile(file))
                    FHost.SongTables().AddSong(file);
        } catch (const std::exception& e) {
            ReportException(e);
        }
        FHost.AttachWriteBackHandler();
    }
    FDropFileNames.clear();
    if (!refused.isEmpty())
        ReportError(qtTrId("IDS_DropRefused").arg(target, refused.join(QLatin1Char('\n'))));
    return produced.isEmpty() ? Qt::IgnoreAction : action;
}

} // namespace tunelog
