#pragma once
// Dragging the selected songs' files out of the grid, and dropping files on the folder tree.
//
// A left or right button that goes down on a grid row and moves by the system's drag
// distance drags the files of the selected rows, in grid order (text/uri-list and the
// clipboard's cut and copy formats, move and copy allowed), so file managers, the product
// and the program's own folder tree accept them; Escape cancels. A right click that did not
// drag opens the row's pop-up menu; a right click on a column header opens the column menu.
//
// Files dropped on the folder tree, from the grid or from outside, are moved or copied into
// the folder (never replacing a file there; the user is told which were refused and why:
// folders and what is no plain file, such as a named pipe, are refused at once and never
// opened), and the song tables follow at once: a moved song leaves the table the grid shows,
// and every file the drop produced gets its record in the all-songs table. A file that could
// not be moved or copied keeps its record and gets no new one.
//
// The files are moved or copied on a thread of their own while the drop waits for it, and the
// window keeps painting and answering. For a moment the user's input waits; a transfer that
// takes longer goes on under the progress dialog (its bar counts the bytes to copy; Cancel,
// Escape or a termination request stops it after the piece under way: the file being copied
// is removed again, the files done stay, the rest are not touched, and nothing is reported).
//
// The drag loop itself is a replaceable function, so the whole flow runs without a window
// system's drag (tests). The drag the system runs is freed by Qt, which keeps it as long as
// the program that took the drop may still ask for its data.
#include "app/commands/SongCommands.h"
#include "platform/FileTransfer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractItemView;
class QMenu;
class QMimeData;
class QWidget;

namespace tunelog {

class TFolderTreeView;

struct TDragOutcome {
    Qt::DropAction Action = Qt::IgnoreAction;
    QObject* Target = nullptr; // the widget that took the drop, when it is one of ours
};
// Runs the drag of `data` (which it takes over) from `source` and returns when it was
// dropped or cancelled.
using TDragRunner = std::function<TDragOutcome(QWidget* source, QMimeData* data, Qt::DropActions allowed,
                                               Qt::DropAction defaultAction)>;

// The data of a file drag: the files' URLs in the given order plus the clipboard's formats.
QMimeData* MakeSongFilesDragData(const QStringList& files);

class TSongDragDrop : public QObject {
    Q_OBJECT
public:
    // `grid` is the song grid; the menus are the form's row menu and column menu.
    TSongDragDrop(ISongCommandsHost& host, QAbstractItemView* grid, QMenu* rowMenu, QMenu* columnMenu,
                  QObject* parent = nullptr);

    // The tree whose drops this object handles.
    void AttachFolderTree(TFolderTreeView* tree);
    // Replaces the drag loop (QDrag::exec by default).
    void SetDragRunner(TDragRunner runner) { FRunDrag = std::move(runner); }
    // Called on the transfer's thread after every piece a drop has copied, with the bytes
    // copied so far (tests slow a transfer down with it).
    void SetTransferObserver(std::function<void(qint64 copied)> observer) { FTransferObserver = std::move(observer); }

    // FoldersTViewDragDrop: moves or copies `files` into `folder` and brings the tables up
    // to date; returns the effect performed (IgnoreAction when no file was moved or copied).
    Qt::DropAction FoldersTViewDragDrop(const QStringList& files, const QString& folder, Qt::DropAction action);
    // Deletes the record of that file (exact path) from the table the grid shows.
    void DeleteRecordByFileName(const QString& FileName);

    const QStringList& SelectedFileNames() const { return FSelectedFileNames; }
    // The new paths of the files last dropped on the tree (until the tables have them).
    const QStringList& DropFileNames() const { return FDropFileNames; }
    bool Dragging() const { return FDragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MouseDown(Qt::MouseButton button, const QPoint& pos, const QPoint& globalPos);
    bool MouseMove(const QPoint& pos);
    bool MouseUp(Qt::MouseButton button, const QPoint& pos, const QPoint& globalPos);
    bool onDataRow(const QPoint& pos) const;
    void runDrag();

    // One file of a drop on the tree: where it is, where it goes and what became of it.
    struct TDropFile {
        QString Source;
        QString Target;
        bool Pending = true; // still to be moved or copied
        platform::TransferResult Result = platform::TransferResult::Stopped;
        QString Error; // for Failed
    };
    // Moves or copies the pending files into `folder` on a thread of their own, under the
    // progress dialog once it takes longer than a moment; returns when they are done or
    // stopped.
    void TransferFiles(std::vector<TDropFile>& files, bool copy, const QString& folder);

    ISongCommandsHost& FHost;
    QPointer<QAbstractItemView> FGrid;
    QPointer<QWidget> FGridWidget; // the grid, as the event filter may look at it while it ends
    QPointer<QMenu> FRowMenu;
    QPointer<QMenu> FColumnMenu;
    TDragRunner FRunDrag;
    std::function<void(qint64)> FTransferObserver;

    // Which buttons went down on the grid and are still held.
    bool FLButtonDown = false;
    bool FRButtonDown = false;
    bool FCanDrag = false;
    QPoint FDragStartPos{-32767, -32767};
    bool FDragging = false;
    bool FDraggedSinceRightDown = false;
    QStringList FSelectedFileNames;
    QStringList FDropFileNames;
    bool FTransferring = false; // the files of a drop are being moved or copied
};

} // namespace tunelog
