#pragma once
// Grouping of the song grid: a table model that lays group header rows between the rows of
// the sort/filter model (which keeps rows of equal group values together), and the group-by
// box above the grid that column headers are dragged into.
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QSet>
#include <QWidget>
#include <functional>
#include <vector>

namespace tunelog {

class TSongGridProxy;

// MIME type of a column header dragged out of the grid's header: the logical column as text.
inline constexpr char GridColumnMimeType[] = "application/x-tunelog-grid-column";

class TGroupedSongModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        IsGroupRowRole = Qt::UserRole + 100, // bool: the row is a group header
        GroupLevelRole,                      // int: nesting level of a group header (0 outermost)
        GroupExpandedRole,                   // bool: the group's rows are shown
        GroupTextRole,                       // QString: "Caption : value (count)"
    };

    explicit TGroupedSongModel(TSongGridProxy* proxy, QObject* parent = nullptr);

    TSongGridProxy* proxy() const { return m_proxy; }

    // Row of the sort/filter model for a data row, -1 for a group header.
    int proxyRowOf(int row) const;
    // Row here of a sort/filter model row (-1 when it lies in a collapsed group).
    int rowOfProxyRow(int proxyRow) const;
    QModelIndex mapToProxy(const QModelIndex& index) const;
    QModelIndex mapFromProxy(const QModelIndex& proxyIndex) const;

    bool isGroupRow(int row) const;
    void toggleExpanded(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    bool submit() override;
    void revert() override;

private:
    struct Row {
        int proxyRow;   // data row: its proxy row; group header: the group's first proxy row
        int level;      // -1 for a data row
        int count = 0;  // group header: number of rows in the group
    };
    QString groupKey(int row) const;
    void buildRows();
    void resetRows();
    void beforeLayoutChange();
    void afterLayoutChange();
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    TSongGridProxy* m_proxy;
    std::vector<Row> m_rows;
    std::vector<int> m_rowOfProxy;
    QSet<QString> m_collapsed;
    QModelIndexList m_savedPersistent;
    QList<QPersistentModelIndex> m_savedProxy;
    QList<int> m_savedGroupLevels;
};

// The strip above the grid: the hint "Drag a column header here to group by that column"
// while nothing is grouped, else one button per group column (a click removes it).
class TGroupByBox : public QWidget {
    Q_OBJECT
public:
    explicit TGroupByBox(QWidget* parent = nullptr);

    // The caption shown for a column (logical column number of the grid).
    void setCaptionProvider(std::function<QString(int)> provider);
    void setGroupColumns(const QList<int>& columns);
    const QList<int>& groupColumns() const { return m_columns; }
    void retranslate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void groupColumnsChanged(const QList<int>& columns);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QList<QRect> chipRects() const;
    int insertPosition(const QPoint& pos) const;

    QList<int> m_columns;
    std::function<QString(int)> m_caption;
    QString m_hint;
};

} // namespace tunelog
