#pragma once
// The folder tree of the main form: the song folder as the one top node and the folders
// below it (hidden ones left out), sorted by name without case.
//
// The tree never holds up the window: it lists folders only and never opens a file (every
// node has the plain folder icon); a folder is listed when the user opens it (the song
// folder itself when the tree first shows), on a thread of the tree's own, and the result
// is merged in when it arrives; nothing is read while the tree is hidden. It follows the
// song folder scan's rules: a folder on a pseudo file system (proc, sysfs, ...) is never
// entered, and a linked folder whose target lies outside the song folder's tree is shown but
// never entered. A later SetRoot with the same folder (F5) lists the opened folders again.
#include <QAbstractItemModel>
#include <QString>
#include <QTreeView>

#include <functional>
#include <memory>

namespace tunelog {

// The Folder value of the songs that lie directly in `folderPath`: the path relative to
// the song folder ("" for the song folder itself, "Praise/Old" below it), whether or not
// the song folder is given with a trailing "/".
QString FolderFilterText(const QString& songDir, const QString& folderPath);

// A path with exactly one trailing "/" (empty stays empty).
QString WithTrailingSlash(const QString& path);

// The effect of a file drop as file managers choose it: Ctrl copies, Shift moves, otherwise
// a move within one file system and a copy onto another; always one of `possible` (or
// IgnoreAction when it allows neither).
Qt::DropAction ChooseDropAction(Qt::KeyboardModifiers modifiers, bool sameFileSystem, Qt::DropActions possible);

class TFolderTreeModel;

class TFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
    ~TFolderTreeView() override;

    // Shows `folder` and the folders below it; an empty or missing folder shows nothing.
    // Nothing is read before the tree is visible. The same folder again lists the opened
    // folders anew.
    void SetRoot(const QString& folder);
    QString Root() const { return FRoot; }

    // The absolute path of the current folder, without a trailing "/"; empty for none. The
    // current folder is always the highlighted one.
    QString SelectedPath() const;
    // No folder is current or highlighted any more (reporting nothing).
    void ForgetCurrentFolder();
    // The index of a folder's node (invalid when it is not (yet) in the tree).
    QModelIndex IndexOfPath(const QString& path) const;
    QString PathOf(const QModelIndex& index) const;
    // Opens the folders from the top node down to `path` as they are listed, so that its
    // node comes into the tree (and into view) as the user would reach it.
    void RevealPath(const QString& path);

    // Whether the folder of `index` may be opened (false for pseudo file systems and links
    // that lead out of the song folder's tree, and for folders listed empty).
    bool CanOpen(const QModelIndex& index) const;
    // The number of folder listings started so far (each is one folder read on the tree's
    // thread).
    int ListingsStarted() const;
    // How many times a folder's node was put into a place among its parent's nodes: the
    // cost of merging listings in, which grows with the folders merged, never with changes
    // times folders.
    quint64 NodesPlaced() const;
    // True while a folder is being listed (also anew, after F5) or its listing merged in (a
    // long one comes in slices, the window answering between them).
    bool Busy() const;

    // Files dropped on a folder of the tree (from this program or from outside) go to this
    // handler with the folder's path and the chosen effect; it returns the effect it
    // performed (IgnoreAction when it did nothing). Without a handler the tree takes no drops.
    using DropHandler = std::function<Qt::DropAction(const QStringList& files, const QString& folder, Qt::DropAction action)>;
    void SetDropHandler(DropHandler handler);
    // A drop of `data` at `pos` (viewport coordinates) as the drop event gives it; the
    // effect performed.
    Qt::DropAction DropFiles(const QMimeData* data, const QPoint& pos, Qt::DropActions possible,
                             Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // The current folder of the shown tree changed, or the user clicked the current folder
    // (FoldersTViewFocusChanged); the folder's absolute path. A hidden tree reports nothing,
    // except that the current folder is gone (a listing took it away, the folder renamed or
    // removed): then the path is empty and no folder is current any more.
    void folderFocusChanged(const QString& path);

private:
    void loadIfShown();
    void continueReveal();
    // The local files of a drag and the folder under `pos`; false when it is no file drop
    // on a folder.
    bool dropTarget(const QMimeData* data, const QPoint& pos, QStringList& files, QString& folder) const;

    DropHandler FDropHandler;

    TFolderTreeModel* FModel;
    QString FRoot; // without a trailing "/"
    bool FLoadPending = false; // SetRoot came while the tree was hidden
    QString FRevealTarget;
};

} // namespace tunelog
