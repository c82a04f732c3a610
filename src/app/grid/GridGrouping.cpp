/*
 * Lays group header rows between the rows of the sort/filter proxy and runs the strip where the
 * group columns are chosen. The grouped model holds no cell data: it keeps a list of visible rows
 * and the reverse lookup from proxy rows, and passes reads, edits and sorting on to the proxy.
 * Changes come back through the proxy's signals, which rebuild both lists together. Collapsed
 * groups are remembered by a text key rather than by row number, so they outlast each rebuild. The
 * strip keeps its own ordered column list and announces changes by signal; painting, clicks and
 * drops share one chip layout.
 */
#include "app/grid/GridGrouping.h"

#include "app/grid/SongGridProxy.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tunelog {

TGroupedSongModel::TGroupedSongModel(TSongGridProxy* proxy, QObject* parent)
    : QAbstractTableModel(parent)
    , m_proxy(proxy)
{
    // The lists must be filled before a view asks for rows, because the signals connected below
    // only report later changes.
    buildRows();
    connect(proxy, &QAbstractItemModel::modelReset, this, &TGroupedSongModel::resetRows);
    connect(proxy, &QAbstractItemModel::rowsInserted, this, &TGroupedSongModel::resetRows);
    connect(proxy, &QAbstractItemModel::rowsRemoved, this, &TGroupedSongModel::resetRows);
    connect(proxy, &QAbstractItemModel::rowsMoved, this, &TGroupedSongModel::resetRows);
    connect(proxy, &QAbstractItemModel::columnsInserted, this, &TGroupedSongModel::resetRows);
    connect(proxy, &QAbstractItemModel::columnsRemoved, this, &TGroupedSongModel::resetRows);
    // A layout change is handled in two halves so that persistent indexes survive it; the changes
    // connected to resetRows drop them instead.
    connect(proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, &TGroupedSongModel::beforeLayoutChange);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, &TGroupedSongModel::afterLayoutChange);
    connect(proxy, &QAbstractItemModel::dataChanged, this, &TGroupedSongModel::forwardDataChanged);
    // Headers lie only between rows, so column numbers are the same in both models and this signal
    // needs no translation.
    connect(proxy, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
}

// Builds the text under which a group is stored in m_collapsed. It must give exactly the key that
// buildRows assembles, or a toggled group would not be found again at the next rebuild. For a
// level 1 header with the values Anna and Hymns the key is "1", "anna" and "hymns", joined by the
// separator 0x1f. The row must be a group header, since a data row's level of -1 adds no values.
QString TGroupedSongModel::groupKey(int row) const
{
    // The group's values from the outermost level down to its own, compared without case.
    const Row& r = m_rows[row];
    // A header borrows the values of its group's first proxy row, which stands for the whole group
    // because the proxy keeps equal values together.
    const int source = m_proxy->mapToSource(m_proxy->index(r.proxyRow, 0)).row();
    const QList<int>& groups = m_proxy->groupColumns();
    QString key = QString::number(r.level);
    for (int g = 0; g <= r.level && g < groups.size(); ++g)
        key += QChar(0x1f) + m_proxy->groupText(source, groups[g]).toCaseFolded();
    return key;
}

// Rebuilds m_rows and m_rowOfProxy in one pass over the proxy. With two levels and the rows A/x,
// A/y, B/y it produces header A, header x, row 0, header y, row 1, header B, header y, row 2. If A
// is collapsed, only header A, header B, its header y and row 2 remain, and m_rowOfProxy becomes
// -1, -1, 3. It emits nothing itself, so callers must wrap it in a reset or a layout change.
void TGroupedSongModel::buildRows()
{
    m_rows.clear();
    const int n = m_proxy->rowCount();
    // Rows inside a collapsed group never get a position below and keep this -1, which
    // rowOfProxyRow passes on as "not visible".
    m_rowOfProxy.assign(n, -1);
    const QList<int> groups = m_proxy->groupColumns();
    const int levels = int(groups.size());
    // Without grouping both lists are the identity, so a row number here equals the proxy's row
    // number.
    if (levels == 0) {
        m_rows.reserve(n);
        for (int pr = 0; pr < n; ++pr) {
            m_rowOfProxy[pr] = pr;
            m_rows.push_back({pr, -1});
        }
        return;
    }

    // First every header and row, with a flag for whether an enclosing group is collapsed;
    // then the visible ones.
    struct Built {
        Row row;
        bool hidden;
    };
    std::vector<Built> all;
    all.reserve(n + n / 4);
    // Holds, for each level, the position in `all` of the header now being filled. Positions are
    // used because push_back may move the elements and leave pointers dangling.
    std::vector<int> open(levels, -1);
    std::vector<bool> collapsed(levels, false);
    int previousSource = -1;
    for (int pr = 0; pr < n; ++pr) {
        const int source = m_proxy->mapToSource(m_proxy->index(pr, 0)).row();
        // The outermost level whose value differs from the previous row; `levels` means that no
        // new header is needed. A change at one level also reopens every level inside it, so B/y
        // after A/y gets a new y header of its own.
        int firstNew = levels;
        if (previousSource < 0)
            firstNew = 0;
        else
            for (int g = 0; g < levels; ++g)
                if (m_proxy->compareGroupRows(previousSource, source, groups[g]) != 0) {
                    firstNew = g;
                    break;
                }
        for (int g = firstNew; g < levels; ++g) {
            bool hidden = false;
            // Only outer levels hide a header. A collapsed group's own header stays visible, as it
            // is the row that can expand the group again.
            for (int o = 0; o < g; ++o)
                hidden = hidden || collapsed[o];
            all.push_back({{pr, g, 0}, hidden});
            open[g] = int(all.size()) - 1;
            QString key = QString::number(g);
            for (int k = 0; k <= g; ++k)
                key += QChar(0x1f) + m_proxy->groupText(source, groups[k]).toCaseFolded();
            // Set after this header's own hidden flag is settled, and before the next level inward
            // reads it.
            collapsed[g] = m_collapsed.contains(key);
        }
        // Hidden rows are counted too, so a collapsed header still shows the full size of its
        // group.
        for (int g = 0; g < levels; ++g)
            ++all[open[g]].row.count;
        bool hidden = false;
        for (int g = 0; g < levels; ++g)
            hidden = hidden || collapsed[g];
        all.push_back({{pr, -1, 0}, hidden});
        previousSource = source;
    }
    m_rows.reserve(all.size());
    for (const Built& b : all) {
        if (b.hidden)
            continue;
        // Positions are taken only from rows that are kept, so they match the final m_rows rather
        // than `all`.
        if (b.row.level < 0)
            m_rowOfProxy[b.row.proxyRow] = int(m_rows.size());
        m_rows.push_back(b.row);
    }
}

void TGroupedSongModel::resetRows()
{
    beginResetModel();
    buildRows();
    endResetModel();
}

// Remembers where each persistent index points in the proxy. The proxy moves those persistent
// indexes along with its own reordering, and afterLayoutChange translates them back.
void TGroupedSongModel::beforeLayoutChange()
{
    // Emitted before the list is read, so that persistent indexes which listeners create in
    // response are saved as well.
    emit layoutAboutToBeChanged();
    m_savedPersistent = persistentIndexList();
    m_savedProxy.clear();
    // An entry is added even when the index lies on a group header and maps to an invalid one,
    // which keeps the two saved lists parallel.
    for (const QModelIndex& i : std::as_const(m_savedPersistent))
        m_savedProxy << QPersistentModelIndex(mapToProxy(i));
}

void TGroupedSongModel::afterLayoutChange()
{
    // The rows must be rebuilt first, because mapFromProxy below looks positions up in the new
    // m_rowOfProxy.
    buildRows();
    QModelIndexList to;
    to.reserve(m_savedPersistent.size());
    for (const QPersistentModelIndex& p : std::as_const(m_savedProxy))
        to << mapFromProxy(p);
    // Pairs the lists by position. An index whose row now lies in a collapsed group is paired with
    // an invalid index and so becomes invalid.
    changePersistentIndexList(m_savedPersistent, to);
    m_savedPersistent.clear();
    m_savedProxy.clear();
    emit layoutChanged();
}

// Translates a changed proxy range into one range here. Hidden rows are skipped, and headers
// between the first and last visible row are simply included. If proxy rows 2 to 4 stand at 5, -1
// and 8, rows 5 to 8 are reported; if all are hidden, nothing is emitted.
void TGroupedSongModel::forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QList<int>& roles)
{
    int first = -1, last = -1;
    for (int pr = topLeft.row(); pr <= bottomRight.row(); ++pr) {
        const int row = rowOfProxyRow(pr);
        if (row < 0)
            continue;
        first = first < 0 ? row : qMin(first, row);
        last = qMax(last, row);
    }
    if (first >= 0)
        emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
}

int TGroupedSongModel::proxyRowOf(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[row].level >= 0)
        return -1;
    return m_rows[row].proxyRow;
}

int TGroupedSongModel::rowOfProxyRow(int proxyRow) const
{
    return proxyRow >= 0 && proxyRow < int(m_rowOfProxy.size()) ? m_rowOfProxy[proxyRow] : -1;
}

// Returns an invalid index for group headers, which is how setData refuses to edit them. An index
// of another model is rejected too, since its row number would mean nothing here.
QModelIndex TGroupedSongModel::mapToProxy(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const int pr = proxyRowOf(index.row());
    return pr < 0 ? QModelIndex() : m_proxy->index(pr, index.column());
}

QModelIndex TGroupedSongModel::mapFromProxy(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return {};
    const int row = rowOfProxyRow(proxyIndex.row());
    return row < 0 ? QModelIndex() : index(row, proxyIndex.column());
}

bool TGroupedSongModel::isGroupRow(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[row].level >= 0;
}

void TGroupedSongModel::toggleExpanded(int row)
{
    if (!isGroupRow(row))
        return;
    // The key is taken before the reset, as the rebuild gives the row numbers new meanings.
    const QString key = groupKey(row);
    // remove() returns false when the key was absent, so this one test both expands a collapsed
    // group and collapses an expanded one.
    if (!m_collapsed.remove(key))
        m_collapsed.insert(key);
    resetRows();
}

int TGroupedSongModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGroupedSongModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_proxy->columnCount();
}

QVariant TGroupedSongModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[index.row()];
    if (r.level < 0) {
        if (role == IsGroupRowRole)
            return false;
        return m_proxy->index(r.proxyRow, index.column()).data(role);
    }
    // Headers answer only the four group roles; for the display role they return nothing, so their
    // text has to be requested through GroupTextRole.
    switch (role) {
    case IsGroupRowRole: return true;
    case GroupLevelRole: return r.level;
    case GroupExpandedRole: return !m_collapsed.contains(groupKey(index.row()));
    case GroupTextRole: {
        // The fallback of -1 covers a group list that is shorter than this row's level.
        const int column = m_proxy->groupColumns().value(r.level, -1);
        if (column < 0)
            return {};
        // The value the group's rows are grouped by, so every row of it shows this value.
        const QModelIndex first = m_proxy->index(r.proxyRow, column);
        const QString value = m_proxy->groupText(m_proxy->mapToSource(first).row(), column);
        return QStringLiteral("%1 : %2 (%3)")
            .arg(m_proxy->headerData(column, Qt::Horizontal).toString(), value)
            .arg(r.count);
    }
    default: return {};
    }
}

bool TGroupedSongModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QModelIndex p = mapToProxy(index);
    return p.isValid() && m_proxy->setData(p, value, role);
}

QVariant TGroupedSongModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return {};
    return m_proxy->headerData(section, orientation, role);
}

Qt::ItemFlags TGroupedSongModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but not selectable or editable, so a selection made in a view holds data rows only.
    if (isGroupRow(index.row()))
        return Qt::ItemIsEnabled;
    return m_proxy->flags(mapToProxy(index));
}

void TGroupedSongModel::sort(int column, Qt::SortOrder order)
{
    // Nothing is reordered here; the rows follow through the proxy's signals connected in the
    // constructor.
    m_proxy->sort(column, order);
}

bool TGroupedSongModel::submit()
{
    return m_proxy->submit();
}

void TGroupedSongModel::revert()
{
    m_proxy->revert();
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr int kBoxHeight = 34;
constexpr int kChipHeight = 22;
constexpr int kChipGap = 18;
} // namespace

TGroupByBox::TGroupByBox(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    retranslate();
}

void TGroupByBox::setCaptionProvider(std::function<QString(int)> provider)
{
    m_caption = std::move(provider);
    update();
}

void TGroupByBox::setGroupColumns(const QList<int>& columns)
{
    // An unchanged list ends here without a signal, so a receiver may set the same columns back
    // without starting a loop.
    if (columns == m_columns)
        return;
    m_columns = columns;
    update();
    emit groupColumnsChanged(m_columns);
}

void TGroupByBox::retranslate()
{
    // The text is stored, so this has to be called again after the language changes.
    m_hint = qtTrId("IDS_GroupByBox");
    update();
}

QSize TGroupByBox::sizeHint() const
{
    return {200, kBoxHeight};
}

// Computes the chip rectangles from the current captions and font. The extra 34 pixels are 8
// before the text, 22 after it for the remove mark, and 4 to spare. A caption 60 wide gives a chip
// of 94 at x = 8, and the next chip starts at 8 + 94 + 18 = 120.
QList<QRect> TGroupByBox::chipRects() const
{
    QList<QRect> rects;
    int x = 8;
    const QFontMetrics fm(font());
    for (int column : m_columns) {
        // Without a caption provider the column number serves as the caption; paintEvent must
        // choose the same text, or it would not fit its chip.
        const QString caption = m_caption ? m_caption(column) : QString::number(column);
        const int w = fm.horizontalAdvance(caption) + 34;
        rects << QRect(x, (kBoxHeight - kChipHeight) / 2, w, kChipHeight);
        x += w + kChipGap;
    }
    return rects;
}

// Returns the index of the first chip whose middle lies right of the point, so the left half of a
// chip means "before it" and the right half "after it". Past the last middle, or with no chips,
// the result is the end of the list.
int TGroupByBox::insertPosition(const QPoint& pos) const
{
    const QList<QRect> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i)
        if (pos.x() < rects[i].center().x())
            return i;
    return int(rects.size());
}

void TGroupByBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window).darker(104));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
    if (m_columns.isEmpty()) {
        QColor hint = pal.color(QPalette::WindowText);
        hint.setAlpha(140);
        p.setPen(hint);
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_hint);
        return;
    }
    const QList<QRect> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i) {
        const QRect r = rects[i];
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(pal.color(QPalette::Button));
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(pal.color(QPalette::ButtonText));
        const QString caption = m_caption ? m_caption(m_columns[i]) : QString::number(m_columns[i]);
        p.drawText(r.adjusted(8, 0, -22, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        // the remove mark
        const QPointF c(r.right() - 11.0, r.center().y() + 0.5);
        p.setPen(QPen(pal.color(QPalette::ButtonText), 1.3));
        p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
        if (i + 1 < rects.size()) {
            // a connector to the next level
            p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
            const int y = r.center().y();
            p.drawLine(QPointF(r.right() + 3, y), QPointF(r.right() + kChipGap - 3, y));
        }
    }
}

void TGroupByBox::mousePressEvent(QMouseEvent* event)
{
    const QList<QRect> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->position().toPoint())) {
            QList<int> columns = m_columns;
            columns.removeAt(i);
            setGroupColumns(columns);
            return;
        }
    QWidget::mousePressEvent(event);
}

void TGroupByBox::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the move and drop events only if the enter event was accepted.
    if (event->mimeData()->hasFormat(QLatin1String(GridColumnMimeType)))
        event->acceptProposedAction();
}

void TGroupByBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QLatin1String(GridColumnMimeType)))
        event->acceptProposedAction();
}

void TGroupByBox::dropEvent(QDropEvent* event)
{
    bool ok = false;
    const int column = QString::fromLatin1(event->mimeData()->data(QLatin1String(GridColumnMimeType))).toInt(&ok);
    if (!ok)
        return;
    QList<int> columns = m_columns;
    // The position is counted with the dragged column still in the list, so it moves down by one
    // when that column is removed from before it. With columns 3, 5, 7 and 3 dropped between 5 and
    // 7, `at` is 2, becomes 1 after the removal, and the result is 5, 3, 7.
    int at = insertPosition(event->position().toPoint());
    const qsizetype existing = columns.indexOf(column);
    if (existing >= 0) {
        columns.removeAt(existing);
        if (existing < at)
            --at;
    }
    columns.insert(qBound(0, at, int(columns.size())), column);
    event->acceptProposedAction();
    setGroupColumns(columns);
}

} // namespace tunelog
