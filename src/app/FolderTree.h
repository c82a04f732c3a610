#pragma once
// The folder tree of the main form: the song folder and every folder below it (hidden ones
// left out), the song folder itself as the one top node, fully expanded as the folders are
// read. The file system is read in the background and watched for changes.
#include <QSortFilterProxyModel>
#include <QString>
#include <QTreeView>

#include <functional>

class QFileSystemModel;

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

class TFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
    ~TFolderTreeView() override;

    // Shows `folder` and the folders below it; an empty or missing folder shows nothing.
    void SetRoot(const QString& folder);
    QString Root() const { return FRoot; }

    // The absolute path of the current folder, without a trailing "/"; empty for none.
    QString SelectedPath() const;
    // The index of a folder's node (invalid when it is not (yet) in the tree).
    QModelIndex IndexOfPath(const QString& path) const;
    QString PathOf(const QModelIndex& index) const;

    QFileSystemModel* FileSystemModel() const { return FFileSystem; }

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
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // The current folder changed (FoldersTViewFocusChanged); the folder's absolute path.
    void folderFocusChanged(const QString& path);

private:
    class RootFilter;
    void directoryLoaded(const QString& path);
    // The local files of a drag and the folder under `pos`; false when it is no file drop
    // on a folder.
    bool dropTarget(const QMimeData* data, const QPoint& pos, QStringList& files, QString& folder) const;

    DropHandler FDropHandler;

    QFileSystemModel* FFileSystem;
    RootFilter* FFilter;
    QString FRoot; // without a trailing "/"
};

} // namespace tunelog
