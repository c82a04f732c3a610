/*
 * Shows one folder with its subfolders as a tree and turns file drops on it into calls of a
 * handler. SetRoot hands the cleaned path to the filter and starts QFileSystemModel on the parent
 * folder; as folders are read in the background, directoryLoaded expands their nodes. The view
 * works with indexes of the filter model, so paths and indexes are converted through IndexOfPath
 * and PathOf, which map between the two models. Drag moves and drops share dropTarget and
 * ChooseDropAction, so the effect offered during the drag follows the same rules as the one handed
 * to the handler.
 */
#include "app/FolderTree.h"

#include "platform/FileTransfer.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMimeData>

namespace tunelog {

QString WithTrailingSlash(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString out = path;
    // The size check keeps the file system's top: "/" and "//" both give "/", while "a//" gives
    // "a/".
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out == QLatin1String("/") ? out : out + QLatin1Char('/');
}

QString FolderFilterText(const QString& songDir, const QString& folderPath)
{
    // relativeFilePath answers "." for the song folder itself, which has to become the empty
    // string.
    QString rel = QDir(songDir).relativeFilePath(folderPath);
    if (rel == QLatin1String("."))
        return {};
    while (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    return rel;
}

// Ctrl is tested first, so Ctrl and Shift together copy. If the source does not allow the wanted
// effect, a move is tried before a copy: Ctrl on a source that only allows moving gives a move.
Qt::DropAction ChooseDropAction(Qt::KeyboardModifiers modifiers, bool sameFileSystem, Qt::DropActions possible)
{
    Qt::DropAction wanted;
    if (modifiers & Qt::ControlModifier)
        wanted = Qt::CopyAction;
    else if (modifiers & Qt::ShiftModifier)
        wanted = Qt::MoveAction;
    else
        wanted = sameFileSystem ? Qt::MoveAction : Qt::CopyAction;
    if (possible & wanted)
        return wanted;
    if (possible & Qt::MoveAction)
        return Qt::MoveAction;
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

// Lets through the root folder, the folders below it and the folders above it (the path
// from the file system's top down to the root), nothing beside them.
class TFolderTreeView::RootFilter : public QSortFilterProxyModel {
public:
    explicit RootFilter(QObject* parent) : QSortFilterProxyModel(parent)
    {
        setSortCaseSensitivity(Qt::CaseInsensitive);
        setSortLocaleAware(true);
        // Without recursive filtering a folder is not kept for the sake of its children, so
        // filterAcceptsRow itself has to accept the folders above the root.
        setRecursiveFilteringEnabled(false);
    }
    void setRoot(const QString& root)
    {
        m_root = root;
        invalidateFilter();
    }

protected:
    // With the root "/a/b", "/a" passes because the root starts with "/a/", and "/a/b/c" passes as
    // a folder below it. "/a/bc" fails both tests, thanks to the slash in each comparison. An
    // empty root rejects every row.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        if (m_root.isEmpty())
            return false;
        auto* fs = static_cast<QFileSystemModel*>(sourceModel());
        const QString path = fs->filePath(fs->index(sourceRow, 0, sourceParent));
        if (path == m_root || m_root == QLatin1String("/"))
            return true;
        const QString slashed = WithTrailingSlash(path);
        return path.startsWith(m_root + QLatin1Char('/')) || m_root.startsWith(slashed);
    }

private:
    QString m_root;
};

TFolderTreeView::TFolderTreeView(QWidget* parent)
    : QTreeView(parent), FFileSystem(new QFileSystemModel(this)), FFilter(new RootFilter(this))
{
    FFileSystem->setFilter(QDir::Dirs | QDir::NoDotAndDotDot); // no hidden folders
    FFileSystem->setReadOnly(true);
    FFilter->setSourceModel(FFileSystem);
    FFilter->sort(0);
    setModel(FFilter);
    for (int column = 1; column < FFileSystem->columnCount(); ++column)
        hideColumn(column);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    connect(FFileSystem, &QFileSystemModel::directoryLoaded, this, &TFolderTreeView::directoryLoaded);
    // setModel creates a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            emit folderFocusChanged(PathOf(current));
    });
}

TFolderTreeView::~TFolderTreeView() = default;

void TFolderTreeView::SetRoot(const QString& folder)
{
    // QDir takes an empty path as the current directory, so the empty folder needs its own test
    // below.
    QString root = QDir::cleanPath(QDir(folder).absolutePath());
    if (folder.isEmpty() || !QFileInfo(root).isDir())
        root.clear();
    if (root == FRoot)
        return;
    FRoot = root;
    // The filter must know the new root before any index is mapped, because a row it rejects maps
    // to an invalid index.
    FFilter->setRoot(FRoot);
    if (FRoot.isEmpty()) {
        setRootIndex(FFilter->index(0, 0).parent());
        return;
    }
    // The view is rooted at the parent so that the folder itself appears as the top node: for
    // "/music/songs" that is "/music". "/" has no parent, so the invisible top of the model is
    // used.
    const QString parentPath = FRoot == QLatin1String("/") ? QString() : QFileInfo(FRoot).absolutePath();
    FFileSystem->setRootPath(parentPath.isEmpty() ? FRoot : parentPath);
    setRootIndex(parentPath.isEmpty() ? QModelIndex() : FFilter->mapFromSource(FFileSystem->index(parentPath)));
    const QModelIndex top = IndexOfPath(FRoot);
    if (top.isValid())
        expand(top);
}

QModelIndex TFolderTreeView::IndexOfPath(const QString& path) const
{
    if (path.isEmpty())
        return {};
    return FFilter->mapFromSource(FFileSystem->index(QDir::cleanPath(path)));
}

QString TFolderTreeView::PathOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return FFileSystem->filePath(FFilter->mapToSource(index));
}

QString TFolderTreeView::SelectedPath() const
{
    return PathOf(currentIndex());
}

// Expanding a node makes the model read that folder, which brings the next call here, so the tree
// opens level by level.
void TFolderTreeView::directoryLoaded(const QString& path)
{
    // Fully expanded: every folder below the root opens once its parent has been read.
    const QString clean = QDir::cleanPath(path);
    if (FRoot.isEmpty())
        return;
    // "/" needs its own test, since adding a slash to it gives "//", with which no clean path
    // starts.
    const bool inside = clean == FRoot || clean.startsWith(FRoot + QLatin1Char('/')) || FRoot == QLatin1String("/");
    if (!inside) {
        // A folder above the root was read: the root's own node may be there now.
        const QModelIndex top = IndexOfPath(FRoot);
        if (FRoot.startsWith(WithTrailingSlash(clean)) && top.isValid() && !isExpanded(top))
            expand(top);
        return;
    }
    const QModelIndex node = IndexOfPath(clean);
    if (!node.isValid())
        return;
    expand(node);
    for (int row = 0; row < FFilter->rowCount(node); ++row)
        expand(FFilter->index(row, 0, node));
}

// --- file drops -----------------------------------------------------------------------------------

void TFolderTreeView::SetDropHandler(DropHandler handler)
{
    FDropHandler = std::move(handler);
    // The member is tested, not the parameter, which has been moved from.
    setAcceptDrops(bool(FDropHandler));
    viewport()->setAcceptDrops(bool(FDropHandler)); // drops arrive at the viewport
    setDropIndicatorShown(true);
}

bool TFolderTreeView::dropTarget(const QMimeData* data, const QPoint& pos, QStringList& files, QString& folder) const
{
    if (!FDropHandler || !data || !data->hasUrls())
        return false;
    files.clear();
    // Links that are not local files are left out; the drag still counts if at least one local
    // file remains. Empty space below the last node gives no folder and so no target.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    folder = PathOf(indexAt(pos));
    return !files.isEmpty() && !folder.isEmpty();
}

// Only the kind of data is checked here, because Qt sends move events only after the enter event
// was accepted; the position is judged in dragMoveEvent.
void TFolderTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (FDropHandler && event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QStringList files;
    QString folder;
    if (!dropTarget(event->mimeData(), event->position().toPoint(), files, folder)) {
        event->ignore();
        return;
    }
    // The first file decides between move and copy for the whole drag.
    const Qt::DropAction action = ChooseDropAction(event->modifiers(), platform::onSameFileSystem(files.first(), folder),
                                                   event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set and then accepted, as acceptProposedAction would put the proposed action
    // back in place of the chosen one.
    event->setDropAction(action);
    event->accept();
}

Qt::DropAction TFolderTreeView::DropFiles(const QMimeData* data, const QPoint& pos, Qt::DropActions possible,
                                          Qt::KeyboardModifiers modifiers)
{
    QStringList files;
    QString folder;
    if (!dropTarget(data, pos, files, folder))
        return Qt::IgnoreAction;
    const Qt::DropAction action =
        ChooseDropAction(modifiers, platform::onSameFileSystem(files.first(), folder), possible);
    // dropTarget has already made sure that a handler is set.
    return action == Qt::IgnoreAction ? action : FDropHandler(files, folder, action);
}

void TFolderTreeView::dropEvent(QDropEvent* event)
{
    const Qt::DropAction done =
        DropFiles(event->mimeData(), event->position().toPoint(), event->possibleActions(), event->modifiers());
    if (done == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The drag source learns the effect the handler performed, which may differ from the one it
    // was asked for.
    event->setDropAction(done);
    event->accept();
}

} // namespace tunelog
