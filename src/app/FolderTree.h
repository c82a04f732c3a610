#pragma once
// The folder tree of the main form: the song folder and every folder below it (hidden ones
// left out), the song folder itself as the one top node, fully expanded as the folders are
// read. The file system is read in the background and watched for changes.
#include <QSortFilterProxyModel>
#include <QString>
#include <QTreeView>

class QFileSystemModel;

namespace tunelog {

// The Folder value of the songs that lie directly in `folderPath`: the path relative to
// the song folder ("" for the song folder itself, "Praise/Old" below it), whether or not
// the song folder is given with a trailing "/".
QString FolderFilterText(const QString& songDir, const QString& folderPath);

// A path with exactly one trailing "/" (empty stays empty).
QString WithTrailingSlash(const QString& path);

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

signals:
    // The current folder changed (FoldersTViewFocusChanged); the folder's absolute path.
    void folderFocusChanged(const QString& path);

private:
    class RootFilter;
    void directoryLoaded(const QString& path);

    QFileSystemModel* FFileSystem;
    RootFilter* FFilter;
    QString FRoot; // without a trailing "/"
};

} // namespace tunelog
