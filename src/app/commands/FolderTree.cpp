#include "app/commands/FolderTree.h"

#include "foundation/QKDirectories.h"
#include "foundation/ReleaseInBackground.h"
#include "platform/FileNameBytes.h"
#include "platform/FileTransfer.h"

#include <QCollator>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog {

QString WithTrailingSlash(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString out = path;
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out == QLatin1String("/") ? out : out + QLatin1Char('/');
}

QString FolderFilterText(const QString& songDir, const QString& folderPath)
{
    QString rel = QDir(songDir).relativeFilePath(folderPath);
    if (rel == QLatin1String("."))
        return {};
    while (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    return rel;
}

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

// --- listing folders on the tree's own thread ------------------------------------------------

namespace {

// One folder found in a listing.
struct TListedFolder {
    QString Name;
    QByteArray Bytes; // the name as on disk
    bool Openable; // not on a pseudo file system, and not a link out of the song folder's tree
};

// What the tree's thread hands back for one request.
struct TFolderListing {
    quint64 Generation = 0;
    quint64 NodeId = 0; // 0: the probe of the song folder itself
    bool Exists = false; // the probe: the song folder is a folder that can be opened
    bool Openable = false; // the probe: it may be listed
    QByteArray CanonicalRoot; // the probe: the song folder with every link resolved
    std::vector<TListedFolder> Folders; // a listing: the subfolders, sorted
    // The position of every folder in Folders by its name on disk, made by the lister so
    // that a merge of a long listing looks names up instead of filing them all first.
    QHash<QByteArray, size_t> Positions;
};

struct TListRequest {
    quint64 Generation;
    quint64 NodeId;
    QByteArray Path; // as on disk
    QByteArray CanonicalRoot;
};

bool insideTree(const QByteArray& real, const QByteArray& canonicalRoot)
{
    if (canonicalRoot.isEmpty() || real.isEmpty())
        return false; // unknown: taken as outside
    if (canonicalRoot == "/")
        return true;
    return real == canonicalRoot || (real.startsWith(canonicalRoot) && real.at(canonicalRoot.size()) == '/');
}

QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    ::free(real);
    return out;
}

} // namespace

// The thread that reads folders for one tree. It outlives the tree when a folder takes long
// to answer (a network folder that hangs): the tree only lets go of it, and it ends after its
// current request. Requests of an older song folder are dropped unread.
class TFolderLister {
public:
    using Deliver = std::function<void(std::shared_ptr<TFolderListing>)>;

    static std::shared_ptr<TFolderLister> Start(Deliver deliver)
    {
        auto lister = std::shared_ptr<TFolderLister>(new TFolderLister(std::move(deliver)));
        std::thread([lister] { lister->run(); }).detach();
        return lister;
    }

    void Post(TListRequest request)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        m_wake.notify_one();
    }

    void SetGeneration(quint64 generation) { m_generation.store(generation); }

    // No more deliveries; the thread ends after its current request.
    void Stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_deliver = nullptr;
            m_requests.clear();
        }
        m_wake.notify_one();
    }

private:
    explicit TFolderLister(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void run()
    {
        const TPseudoFileSystems pseudo;
        // A collator of this thread's own (one is never shared between threads).
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (;;) {
            TListRequest request;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_requests.empty(); });
                if (m_stop)
                    return;
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
            if (request.Generation != m_generation.load())
                continue;
            auto listing = std::make_shared<TFolderListing>();
            listing->Generation = request.Generation;
            listing->NodeId = request.NodeId;
            if (request.NodeId == 0)
                probe(request, pseudo, *listing);
            else
                list(request, pseudo, collator, *listing);
            const std::lock_guard lock(m_mutex);
            if (m_deliver)
                m_deliver(std::move(listing));
        }
    }

    static void probe(const TListRequest& request, const TPseudoFileSystems& pseudo, TFolderListing& out)
    {
        const int fd = ::open(request.Path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        out.Exists = true;
        out.Openable = !pseudo.contains(fd);
        ::close(fd);
        out.CanonicalRoot = realPath(request.Path);
    }

    static void list(const TListRequest& request, const TPseudoFileSystems& pseudo, const QCollator& collator,
                     TFolderListing& out)
    {
        const int fd = ::open(request.Path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (pseudo.contains(fd)) {
            ::close(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const int dfd = ::dirfd(dir);
        QByteArray prefix = request.Path;
        if (!prefix.endsWith('/'))
            prefix += '/';
        while (const dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.') // ".", ".." and hidden folders
                continue;
            unsigned char type = e->d_type;
            struct stat st {};
            if (type == DT_UNKNOWN) {
                if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            bool linked = false;
            if (type == DT_LNK) {
                if (::fstatat(dfd, n, &st, 0) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                linked = true;
            } else if (type != DT_DIR) {
                continue; // files are no nodes, and are never opened
            }
            TListedFolder folder;
            folder.Bytes = QByteArray(n);
            folder.Name = platform::DecodeFileName(folder.Bytes);
            // Looked at, not listed: a descriptor that reads nothing.
            const int sub = ::openat(dfd, n, O_PATH | O_DIRECTORY | O_CLOEXEC);
            folder.Openable = sub >= 0 && !pseudo.contains(sub);
            if (sub >= 0)
                ::close(sub);
            if (folder.Openable && linked)
                folder.Openable = insideTree(realPath(prefix + folder.Bytes), request.CanonicalRoot);
            out.Folders.push_back(std::move(folder));
        }
        ::closedir(dir);
        std::sort(out.Folders.begin(), out.Folders.end(), [&collator](const TListedFolder& a, const TListedFolder& b) {
            const int c = collator.compare(a.Name, b.Name);
            return c != 0 ? c < 0 : a.Bytes < b.Bytes;
        });
        out.Positions.reserve(qsizetype(out.Folders.size()));
        for (size_t i = 0; i < out.Folders.size(); ++i)
            out.Positions.insert(out.Folders[i].Bytes, i);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<TListRequest> m_requests;
    bool m_stop = false;
    Deliver m_deliver; // under m_mutex
    std::atomic<quint64> m_generation{0};
};

// --- the model --------------------------------------------------------------------------------

class TFolderTreeModel : public QAbstractItemModel {
public:
    explicit TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent)
    {
        // Deliveries are queued to this model; the lister drops them once the model is gone.
        m_lister = TFolderLister::Start([this](std::shared_ptr<TFolderListing> listing) {
            QMetaObject::invokeMethod(
                this,
                [this, listing]() mutable {
                    apply(*listing);
                    // Whatever the merge did not take is freed off the window's thread.
                    ReleaseInBackground(listing);
                },
                Qt::QueuedConnection);
        });
    }
    ~TFolderTreeModel() override { m_lister->Stop(); }

    // Called after every listing that was merged in.
    std::function<void()> Listed;

    QString Root() const { return m_rootPath; }
    int ListingsStarted() const { return m_listings; }
    quint64 NodesPlaced() const { return m_placed; }

    void SetRoot(const QString& path)
    {
        beginResetModel();
        m_top.reset();
        m_nodes.clear();
        m_pending.clear();
        m_requested = 0;
        m_rootPath = path;
        m_canonicalRoot.clear();
        ++m_generation;
        m_lister->SetGeneration(m_generation);
        endResetModel();
        if (!path.isEmpty())
            m_lister->Post({m_generation, 0, platform::EncodeFileName(path), {}});
    }

    // Lists every folder that was listed before anew (the song folder itself when it was
    // missing before).
    void Refresh()
    {
        if (!m_top) {
            SetRoot(m_rootPath);
            return;
        }
        for (auto& [id, node] : m_nodes)
            if (node->State == Node::Listed)
                request(*node);
    }

    QModelIndex IndexOfPath(const QString& path) const
    {
        if (!m_top || path.isEmpty())
            return {};
        const QString clean = QDir::cleanPath(path);
        if (clean == m_top->Path)
            return createIndex(0, 0, m_top.get());
        const QString prefix = WithTrailingSlash(m_top->Path);
        if (!clean.startsWith(prefix))
            return {};
        Node* node = m_top.get();
        for (const QString& part : clean.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            Node* next = nullptr;
            for (const auto& child : node->Children)
                if (child && child->Name == part) {
                    next = child.get();
                    break;
                }
            if (!next)
                return {};
            node = next;
        }
        return createIndex(node->Row(), 0, node);
    }

    QString PathOf(const QModelIndex& index) const
    {
        const Node* node = nodeOf(index);
        return node ? node->Path : QString();
    }

    bool IsListed(const QModelIndex& index) const
    {
        const Node* node = nodeOf(index);
        return node && node->State == Node::Listed;
    }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (column != 0 || row < 0)
            return {};
        if (!parent.isValid())
            return row == 0 && m_top ? createIndex(0, 0, m_top.get()) : QModelIndex();
        const Node* node = nodeOf(parent);
        if (!node || row >= int(node->ChildCount()))
            return {};
        return createIndex(row, 0, node->Child(size_t(row)));
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        const Node* node = nodeOf(child);
        if (!node || !node->Parent)
            return {};
        return createIndex(node->Parent->Row(), 0, node->Parent);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid())
            return m_top ? 1 : 0;
        const Node* node = nodeOf(parent);
        return node && parent.column() == 0 ? int(node->ChildCount()) : 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid())
            return bool(m_top);
        const Node* node = nodeOf(parent);
        if (!node)
            return false;
        return node->State == Node::Listed ? node->ChildCount() != 0 : node->Openable;
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        const Node* node = nodeOf(parent);
        return node && node->State == Node::NotListed && node->Openable;
    }
    void fetchMore(const QModelIndex& parent) override
    {
        if (Node* node = nodeOf(parent); node && node->State == Node::NotListed && node->Openable)
            request(*node);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Node* node = nodeOf(index);
        if (!node)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return node->Name;
        case Qt::DecorationRole:
            // One plain folder icon: nothing is asked of the file system for it.
            if (m_folderIcon.isNull())
                m_folderIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
            return m_folderIcon;
        case Qt::ToolTipRole:
            return node->Path;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    struct Node {
        enum ListState { NotListed, Listing, Listed };
        quint64 Id = 0;
        QString Name;
        QString Path;
        QByteArray Bytes; // the path as on disk
        QByteArray NameBytes; // the name as on disk
        Node* Parent = nullptr;
        size_t Place = 0; // its index in the parent's Children
        // The child nodes in the order of their rows. While a listing is merged in, a gap of
        // empty places lies between the rows merged so far and the former children still to
        // be merged: the rows from GapAt on lie GapSize places further on.
        std::vector<std::unique_ptr<Node>> Children;
        size_t GapAt = 0;
        size_t GapSize = 0;
        ListState State = NotListed;
        bool Openable = true;

        size_t ChildCount() const { return Children.size() - GapSize; }
        Node* Child(size_t row) const { return Children[row < GapAt ? row : row + GapSize].get(); }
        int Row() const
        {
            if (!Parent)
                return 0;
            return int(Place < Parent->GapAt ? Place : Place - Parent->GapSize);
        }
    };

    Node* nodeOf(const QModelIndex& index) const
    {
        return index.isValid() && index.model() == this ? static_cast<Node*>(index.internalPointer()) : nullptr;
    }
    QModelIndex indexOf(const Node* node) const { return createIndex(node->Row(), 0, const_cast<Node*>(node)); }

    void request(Node& node)
    {
        if (node.State == Node::NotListed)
            node.State = Node::Listing;
        ++m_listings;
        ++m_requested;
        m_lister->Post({m_generation, node.Id, node.Bytes, m_canonicalRoot});
    }

    std::unique_ptr<Node> makeNode(Node* parent, const QString& name, const QByteArray& bytes, bool openable)
    {
        auto node = std::make_unique<Node>();
        node->Id = ++m_lastId;
        node->Name = name;
        node->Parent = parent;
        node->Openable = openable;
        node->NameBytes = bytes;
        if (parent) {
            node->Path = WithTrailingSlash(parent->Path) + name;
            node->Bytes = parent->Bytes.endsWith('/') ? parent->Bytes + bytes : parent->Bytes + '/' + bytes;
            // A name that is not UTF-8 on the way: the path shown reaches the folder all the same.
            if (platform::EncodeFileName(node->Path) != node->Bytes)
                platform::RememberFileNameBytes(node->Path, node->Bytes);
        }
        m_nodes[node->Id] = node.get();
        return node;
    }

    void forget(Node& node)
    {
        for (auto& child : node.Children)
            if (child)
                forget(*child);
        m_nodes.erase(node.Id);
    }

    // Puts a child node into its place in `parent`'s Children.
    void place(Node& parent, size_t at, std::unique_ptr<Node> child)
    {
        child->Place = at;
        parent.Children[at] = std::move(child);
        ++m_placed;
    }

    // Opens a gap of `size` empty places in front of a node's children (it has none).
    void openGap(Node& node, size_t size)
    {
        if (size == 0)
            return;
        const size_t count = node.Children.size();
        node.Children.resize(count + size);
        for (size_t i = count; i-- > 0;)
            place(node, i + size, std::move(node.Children[i]));
        node.GapAt = 0;
        node.GapSize = size;
    }

    // Closes a node's gap; its rows stay as they are.
    void closeGap(Node& node)
    {
        if (node.GapSize == 0)
            return;
        for (size_t i = node.GapAt + node.GapSize; i < node.Children.size(); ++i)
            place(node, i - node.GapSize, std::move(node.Children[i]));
        node.Children.resize(node.Children.size() - node.GapSize);
        node.GapAt = 0;
        node.GapSize = 0;
    }

    void apply(TFolderListing& listing)
    {
        if (listing.Generation != m_generation)
            return;
        if (listing.NodeId == 0) {
            if (!listing.Exists || m_top)
                return;
            m_canonicalRoot = listing.CanonicalRoot;
            beginInsertRows(QModelIndex(), 0, 0);
            const QString name = QFileInfo(m_rootPath).fileName();
            m_top = makeNode(nullptr, name.isEmpty() ? m_rootPath : name, {}, listing.Openable);
            m_top->Path = m_rootPath;
            m_top->Bytes = platform::EncodeFileName(m_rootPath);
            endInsertRows();
            if (Listed)
                Listed();
            return;
        }
        --m_requested;
        const auto found = m_nodes.find(listing.NodeId);
        if (found == m_nodes.end())
            return;
        startMerge(*found->second, listing);
    }

    // A listing being merged into its node's children, front to back. The rows before the
    // node's gap are merged; the former children after it are still to be looked at.
    struct PendingMerge {
        quint64 Generation = 0;
        std::vector<TListedFolder> Folders; // the listing, in its order
        std::vector<bool> Kept; // per former child: its folder is still listed
        std::vector<bool> Known; // per listed folder: a former child stands for it
        size_t NextFormer = 0; // the first former child not merged yet
        size_t NextListed = 0; // the first listed folder not merged yet
        bool HadChildren = false;

        bool Done() const { return NextFormer == Kept.size() && NextListed == Folders.size(); }
    };

    // Puts the listed folders in place of the node's children, keeping the nodes (and what
    // was opened below them) of the folders that are still there. One pass from the first row
    // to the last takes the gone ones out in one removal per contiguous run of them and puts
    // the new ones in the same way, each row moved once whatever the pattern of changes; a
    // long merge goes in slices with the window's turn between them (the node counts as
    // listed once the last slice is in).
    void startMerge(Node& node, TFolderListing& listing)
    {
        // A listing of the same folder still being merged stops where it is, its rows as they
        // stand; the turn it had queued carries on with this one.
        const bool queued = m_pending.count(node.Id) != 0;
        closeGap(node);
        PendingMerge merge;
        merge.Generation = listing.Generation;
        merge.Folders = std::move(listing.Folders);
        merge.HadChildren = !node.Children.empty();
        // The listing's position of every folder; a child keeps its node when its folder is
        // still listed after the one the previous kept child stands for (both listings are in
        // one order, so that holds for every folder still there).
        QHash<QByteArray, size_t>& position = listing.Positions;
        if (position.size() != qsizetype(merge.Folders.size())) {
            position.clear();
            for (size_t i = 0; i < merge.Folders.size(); ++i)
                position.insert(merge.Folders[i].Bytes, i);
        }
        merge.Kept.assign(node.Children.size(), false);
        merge.Known.assign(merge.Folders.size(), false);
        size_t after = 0;
        size_t kept = 0;
        for (size_t i = 0; i < node.Children.size(); ++i) {
            const auto at = position.find(node.Children[i]->NameBytes);
            if (at == position.end() || (kept > 0 && *at < after))
                continue;
            merge.Kept[i] = true;
            merge.Known[*at] = true;
            node.Children[i]->Openable = merge.Folders[*at].Openable;
            after = *at;
            ++kept;
        }
        // Room in front for every new folder: the gap only grows as gone ones leave it.
        openGap(node, merge.Folders.size() - kept);
        m_pending[node.Id] = std::move(merge);
        if (!queued)
            continueMerge(node.Id);
    }

    // Merges the next slice of a pending merge; schedules the rest.
    void continueMerge(quint64 nodeId)
    {
        const auto pending = m_pending.find(nodeId);
        if (pending == m_pending.end())
            return;
        const auto found = m_nodes.find(nodeId);
        if (found == m_nodes.end()) {
            m_pending.erase(pending);
            return;
        }
        Node& node = *found->second;
        PendingMerge& merge = pending->second;
        if (merge.Generation != m_generation) {
            closeGap(node);
            m_pending.erase(pending);
            return;
        }
        const QModelIndex parent = indexOf(&node);
        // Rows taken out or put in; a kept row only moves across the gap and costs next to
        // nothing.
        size_t budget = kMergeSlice;
        while (budget > 0 && !merge.Done()) {
            if (merge.NextFormer < merge.Kept.size() && !merge.Kept[merge.NextFormer]) {
                // Gone folders: the next row's places join the gap.
                size_t count = 1;
                while (count < budget && merge.NextFormer + count < merge.Kept.size() && !merge.Kept[merge.NextFormer + count])
                    ++count;
                const int row = int(node.GapAt);
                beginRemoveRows(parent, row, row + int(count) - 1);
                for (size_t i = 0; i < count; ++i) {
                    std::unique_ptr<Node>& gone = node.Children[node.GapAt + node.GapSize + i];
                    forget(*gone);
                    gone.reset();
                }
                node.GapSize += count;
                endRemoveRows();
                merge.NextFormer += count;
                budget -= count;
            } else if (merge.NextListed < merge.Folders.size() && !merge.Known[merge.NextListed]) {
                // New folders: they take the gap's first places.
                size_t count = 1;
                while (count < budget && merge.NextListed + count < merge.Folders.size() && !merge.Known[merge.NextListed + count])
                    ++count;
                std::vector<std::unique_ptr<Node>> made;
                made.reserve(count);
                for (size_t i = merge.NextListed; i < merge.NextListed + count; ++i) {
                    const TListedFolder& f = merge.Folders[i];
                    made.push_back(makeNode(&node, f.Name, f.Bytes, f.Openable));
                }
                const int row = int(node.GapAt);
                beginInsertRows(parent, row, row + int(count) - 1);
                for (std::unique_ptr<Node>& child : made) {
                    place(node, node.GapAt++, std::move(child));
                    --node.GapSize;
                }
                endInsertRows();
                merge.NextListed += count;
                budget -= count;
            } else {
                // A kept folder: the next former child stands for the next listed folder.
                if (node.GapSize > 0)
                    place(node, node.GapAt, std::move(node.Children[node.GapAt + node.GapSize]));
                ++node.GapAt;
                ++merge.NextFormer;
                ++merge.NextListed;
            }
        }
        if (!merge.Done()) {
            // The window answers before the next slice.
            QTimer::singleShot(0, this, [this, nodeId] { continueMerge(nodeId); });
            return;
        }
        // What is left of the gap are the gone ones' places at the end.
        node.Children.resize(node.GapAt);
        node.GapAt = 0;
        node.GapSize = 0;
        const bool hadChildren = merge.HadChildren;
        m_pending.erase(pending);
        const bool wasOpenable = node.State != Node::Listed;
        node.State = Node::Listed;
        if (node.Children.empty() && (hadChildren || wasOpenable)) {
            // No expander any more for a folder that turned out empty.
            emit layoutAboutToBeChanged({QPersistentModelIndex(parent)});
            emit layoutChanged({QPersistentModelIndex(parent)});
        }
        if (Listed)
            Listed();
    }

public:
    // Folders that are being listed or merged in.
    bool Busy() const { return m_requested > 0 || !m_pending.empty(); }

private:
    // New nodes per slice of a long listing.
    static constexpr size_t kMergeSlice = 2000;

    std::unordered_map<quint64, PendingMerge> m_pending;
    std::shared_ptr<TFolderLister> m_lister;
    std::unique_ptr<Node> m_top;
    std::unordered_map<quint64, Node*> m_nodes;
    QString m_rootPath;
    QByteArray m_canonicalRoot;
    quint64 m_generation = 0;
    quint64 m_lastId = 0;
    int m_listings = 0;
    // Listings asked for and not come back yet (the lister answers every one of the current
    // generation, also a folder it could not read).
    int m_requested = 0;
    quint64 m_placed = 0;
    mutable QIcon m_folderIcon;
};

// --- the view ---------------------------------------------------------------------------------

TFolderTreeView::TFolderTreeView(QWidget* parent) : QTreeView(parent), FModel(new TFolderTreeModel(this))
{
    // A listing that takes the current folder away (or a folder above it) leaves no folder
    // current and reports that: the grid never goes on to a neighbouring folder the user did
    // not choose. Connected before the view has the model, so that this runs before the view
    // and its selection move the current folder to a neighbour.
    connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        for (QModelIndex at = currentIndex(); at.isValid(); at = at.parent())
            if (at.row() >= first && at.row() <= last && at.parent() == parent) {
                selectionModel()->clear();
                emit folderFocusChanged(QString());
                return;
            }
    });
    setModel(FModel);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first) {
        // The song folder's node opens by itself once it is there.
        if (!parent.isValid() && first == 0)
            expand(FModel->index(0, 0));
    });
    FModel->Listed = [this] { continueReveal(); };
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // The current folder is the highlighted one, also when the focus came in by the
        // keyboard.
        if (current.isValid() && !selectionModel()->isSelected(current))
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        // A hidden tree's focus is no choice of the user's: reported it would change the grid
        // unseen.
        if (current.isValid() && isVisible())
            emit folderFocusChanged(PathOf(current));
    });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A click on the folder that is current already chooses it again.
        if (index.isValid() && index == currentIndex() && isVisible())
            emit folderFocusChanged(PathOf(index));
    });
}

void TFolderTreeView::ForgetCurrentFolder()
{
    selectionModel()->clear();
}

TFolderTreeView::~TFolderTreeView()
{
    FModel->Listed = nullptr;
}

void TFolderTreeView::SetRoot(const QString& folder)
{
    FRoot = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    FLoadPending = true;
    loadIfShown();
}

void TFolderTreeView::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    loadIfShown();
}

void TFolderTreeView::loadIfShown()
{
    // A hidden tree reads nothing; it catches up when it is shown.
    if (!FLoadPending || !isVisible())
        return;
    FLoadPending = false;
    if (FModel->Root() == FRoot && !FRoot.isEmpty())
        FModel->Refresh();
    else
        FModel->SetRoot(FRoot);
}

QModelIndex TFolderTreeView::IndexOfPath(const QString& path) const
{
    return FModel->IndexOfPath(path);
}

QString TFolderTreeView::PathOf(const QModelIndex& index) const
{
    return FModel->PathOf(index);
}

QString TFolderTreeView::SelectedPath() const
{
    return PathOf(currentIndex());
}

bool TFolderTreeView::CanOpen(const QModelIndex& index) const
{
    return FModel->hasChildren(index);
}

int TFolderTreeView::ListingsStarted() const
{
    return FModel->ListingsStarted();
}

quint64 TFolderTreeView::NodesPlaced() const
{
    return FModel->NodesPlaced();
}

bool TFolderTreeView::Busy() const
{
    return FModel->Busy();
}

void TFolderTreeView::RevealPath(const QString& path)
{
    FRevealTarget = QDir::cleanPath(path);
    continueReveal();
}

void TFolderTreeView::continueReveal()
{
    if (FRevealTarget.isEmpty() || FRoot.isEmpty())
        return;
    if (FRevealTarget != FRoot && !FRevealTarget.startsWith(WithTrailingSlash(FRoot))) {
        FRevealTarget.clear();
        return;
    }
    // From the top down, each folder opened as the user would; an unlisted one is listed
    // first and the next listing carries on.
    QModelIndex node = IndexOfPath(FRoot);
    if (!node.isValid())
        return; // the song folder's node is not there yet
    QString path = FRoot;
    for (const QString& part : FRevealTarget.mid(FRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        expand(node);
        if (!FModel->IsListed(node))
            return;
        path = WithTrailingSlash(path) + part;
        node = IndexOfPath(path);
        if (!node.isValid()) {
            FRevealTarget.clear(); // no such folder
            return;
        }
    }
    FRevealTarget.clear();
    scrollTo(node);
}

// --- file drops -----------------------------------------------------------------------------------

void TFolderTreeView::SetDropHandler(DropHandler handler)
{
    FDropHandler = std::move(handler);
    setAcceptDrops(bool(FDropHandler));
    viewport()->setAcceptDrops(bool(FDropHandler)); // drops arrive at the viewport
    setDropIndicatorShown(true);
}

bool TFolderTreeView::dropTarget(const QMimeData* data, const QPoint& pos, QStringList& files, QString& folder) const
{
    if (!FDropHandler || !data || !data->hasUrls())
        return false;
    files.clear();
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    folder = PathOf(indexAt(pos));
    return !files.isEmpty() && !folder.isEmpty();
}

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
    const Qt::DropAction action = ChooseDropAction(event->modifiers(), platform::onSameFileSystem(files.first(), folder),
                                                   event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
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
    event->setDropAction(done);
    event->accept();
}

} // namespace tunelog
