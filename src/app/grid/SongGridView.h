#pragma once
// The song grid's widgets: the table view (group header rows painted across the full width,
// Enter reported), its header (a filter button in every section, headers dragged out of the
// header towards the group-by box), and the cell delegate for the quality-check images.
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace tunelog {

class TSongGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TSongGridHeader(QWidget* parent = nullptr);

    // Tells the header which sections carry an active filter (their button is highlighted).
    void setFilteredTest(std::function<bool(int)> isFiltered) { m_isFiltered = std::move(isFiltered); }
    // The filter button's rectangle of a section, in header coordinates.
    QRect filterButtonRect(int logicalIndex) const;

signals:
    void filterButtonClicked(int logicalIndex);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Ends the header's own press (section move or click) without moving or sorting.
    void abandonSectionMove(const QPoint& globalPos);

    std::function<bool(int)> m_isFiltered;
    int m_hover = -1;
    int m_pressed = -1;
    QPoint m_pressPos;
};

// The cells' painting and editing. A quality-check cell never opens an editor: in edit mode
// a click or Space switches it between not checked (0) and checked (1), and no key stores
// another value. The editor of a one-line cell (every text cell but the memo cells) turns
// each line break that reaches it (pasted or dropped: CR, LF, CR LF, the Unicode line and
// paragraph separators) into one blank, as a song's header value is one line.
class TSongGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `isQAColumn` tells which logical columns show a quality-check image, `isMemoColumn`
    // which hold texts of several lines.
    explicit TSongGridDelegate(std::function<bool(int)> isQAColumn, std::function<bool(int)> isMemoColumn = {},
                               QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<bool(int)> m_isQA;
    std::function<bool(int)> m_isMemo;
};

class TSongGridView : public QTableView {
    Q_OBJECT
public:
    explicit TSongGridView(QWidget* parent = nullptr);
    TSongGridHeader* gridHeader() const { return m_header; }
    // An open cell editor hands its text to the model and closes, as when the user presses
    // Enter in it. Nothing happens when no editor is open.
    void commitOpenEditor();
    bool isEditorOpen() const { return state() == QAbstractItemView::EditingState; }
    // Asked before the user's input (a click on another row, a key that moves the cursor)
    // takes the focus off the current row: false keeps the focus, the selection and the
    // current cell where they are, and the input does nothing more. The owner saves the row's
    // pending edit there, and a refused save keeps the user on the row whose edit it is.
    void setRowLeaveCheck(std::function<bool()> mayLeaveRow) { m_mayLeaveRow = std::move(mayLeaveRow); }

signals:
    // Enter (character 13) was pressed in the grid.
    void enterPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    bool isGroupRow(int row) const;
    // Whether the focus may go from the current row to `row` (the row leave check agrees).
    bool mayMoveTo(int row) const;
    TSongGridHeader* m_header;
    std::function<bool()> m_mayLeaveRow;
    bool m_pressRefused = false; // the last press was refused: its moves and release do nothing
};

} // namespace tunelog
