/*
 * Draws the song table on screen and turns mouse and keyboard input into sorting, filtering,
 * grouping, editing and row changes. The header adds a filter button to its sections and starts a
 * drag when a section is pulled out of it. The delegate paints cells and handles the quality-check
 * columns, which switch in place without an editor. The view ties both to the model, paints group
 * rows over the finished table and asks a callback before the current row changes. A press refused
 * by that callback is remembered, so that the moves, release and double click following it are
 * swallowed too.
 */
#include "app/grid/SongGridView.h"

#include "app/grid/GridGrouping.h"
#include "songs/SongFileOnDisk.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>
#include <QValidator>

namespace tunelog {

namespace {
// Width shared by layout, painting and hit testing, so that the button is clicked where it is
// drawn.
constexpr int kFilterButtonWidth = 16;

// Keeps a line editor's text one line: every line break that reaches it becomes one blank,
// the cursor staying where it was in the text.
class TOneLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Returns Acceptable whatever the text, so it never blocks typing or committing; it only
    // rewrites the text in place.
    State validate(QString& input, int& pos) const override
    {
        if (HoldsLineBreak(input)) {
            // The cursor must be worked out before input is overwritten: its new position is the
            // length of the converted text that stood before it.
            pos = int(OneLineText(input.left(pos)).size());
            input = OneLineText(input);
        }
        return Acceptable;
    }
};

// Fills a triangle around c, pointing down or to the right. With c at (0, 0) and size 4, down
// gives the corners (-4, -2), (4, -2) and (0, 2.5); otherwise they are (-2, -4), (2.5, 0) and (-2,
// 4). The painter's state is saved and restored, so callers keep their pen and brush.
void drawTriangle(QPainter* p, const QPointF& c, qreal size, bool down, const QColor& color)
{
    QPainterPath path;
    if (down) {
        path.moveTo(c.x() - size, c.y() - size / 2);
        path.lineTo(c.x() + size, c.y() - size / 2);
        path.lineTo(c.x(), c.y() + size / 2 + 0.5);
    } else {
        path.moveTo(c.x() - size / 2, c.y() - size);
        path.lineTo(c.x() + size / 2 + 0.5, c.y());
        path.lineTo(c.x() - size / 2, c.y() + size);
    }
    path.closeSubpath();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawPath(path);
    p->restore();
}
} // namespace

// --- header ---------------------------------------------------------------------------------

TSongGridHeader::TSongGridHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setMouseTracking(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextElideMode(Qt::ElideRight);
}

// Button area in viewport coordinates, at the right end of the section. A section at x 100 with
// width 80 gives a button from 164 to 179, the same pixels paintSection computes from its
// rectangle.
QRect TSongGridHeader::filterButtonRect(int logicalIndex) const
{
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    return QRect(x + w - kFilterButtonWidth, 0, kFilterButtonWidth, height());
}

// Adds the button's width to the size hint, so that a column fitted to its caption still has room
// for the button.
QSize TSongGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    s.rwidth() += kFilterButtonWidth;
    return s;
}

void TSongGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // The callback may be unset; then no column counts as filtered and the button appears on hover
    // only.
    const bool filtered = m_isFiltered && m_isFiltered(logicalIndex);
    const bool showButton = filtered || logicalIndex == m_hover;
    // The button needs a section of at least 29 pixels (16 + 12 must be exceeded). mousePressEvent
    // tests the same limit, so a narrower section behaves as a plain header all over.
    const bool room = rect.width() > kFilterButtonWidth + 12;
    if (!room || !showButton) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The caption and sort mark in the left part, the filter button in the right part.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // The section background is drawn over the full width first, because the base class then
    // paints only the narrowed left part and would leave the button without one.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    painter->save();
    painter->setClipRect(rect.adjusted(0, 0, -kFilterButtonWidth, 0));
    QHeaderView::paintSection(painter, rect.adjusted(0, 0, -kFilterButtonWidth, 0), logicalIndex);
    painter->restore();
    const QRect button(rect.right() - kFilterButtonWidth + 1, rect.top(), kFilterButtonWidth, rect.height());
    painter->save();
    const QColor line = palette().color(QPalette::Mid);
    painter->setPen(line);
    painter->drawLine(button.topLeft() + QPoint(0, 4), button.bottomLeft() - QPoint(0, 4));
    if (filtered) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(60);
        painter->fillRect(button.adjusted(1, 1, -1, -1), fill);
    }
    painter->restore();
    drawTriangle(painter, QRectF(button).center(), 3.5, true,
                 filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::ButtonText));
}

// A press on the filter button never reaches the base class, so it neither sorts nor starts moving
// the section. Any other left press is noted in m_pressed, which mouseMoveEvent needs to start a
// drag.
void TSongGridHeader::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int logical = logicalIndexAt(pos);
    if (event->button() == Qt::LeftButton && logical >= 0 && filterButtonRect(logical).contains(pos)
        && sectionSize(logical) > kFilterButtonWidth + 12) {
        emit filterButtonClicked(logical);
        event->accept();
        return;
    }
    m_pressed = event->button() == Qt::LeftButton ? logical : -1;
    m_pressPos = pos;
    QHeaderView::mousePressEvent(event);
}

void TSongGridHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Only leaving the header upwards or downwards starts the drag; sideways moves stay with the
    // base class, which reorders the sections. With a drag distance of 10 and a height of 26, y
    // must be below -10 or above 36.
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton)
        && (pos.y() < -QApplication::startDragDistance() || pos.y() > height() + QApplication::startDragDistance())) {
        // Dragged out of the header: the header's own move of the section ends without
        // moving anything (a release would move the section to where the sideways moves
        // aimed, or sort by it), and the column is dragged towards the group-by box.
        const int logical = m_pressed;
        // Cleared before the drag runs, so that later moves of the same press cannot start a
        // second one.
        m_pressed = -1;
        abandonSectionMove(event->globalPosition().toPoint());
        auto* mime = new QMimeData;
        // The payload is the logical section number in decimal digits, so column 7 travels as "7".
        mime->setData(QLatin1String(GridColumnMimeType), QByteArray::number(logical));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const QString caption = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
        const QFontMetrics fm(font());
        // The pixmap is sized in device pixels but painted in logical ones: a caption 50 wide
        // gives 70 logical pixels, or 140 device pixels at a ratio of 2.
        QPixmap pm(QSize(fm.horizontalAdvance(caption) + 20, height()) * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(palette().color(QPalette::Button));
        {
            // The inner block ends the painter before the pixmap is handed to the drag.
            QPainter p(&pm);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(QRect(0, 0, fm.horizontalAdvance(caption) + 19, height() - 1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(QRect(10, 0, fm.horizontalAdvance(caption) + 10, height()), Qt::AlignVCenter, caption);
        }
        drag->setPixmap(pm);
        drag->setHotSpot(QPoint(10, height() / 2));
        drag->exec(Qt::CopyAction);
        return;
    }
    const int hover = logicalIndexAt(pos);
    // Repaints only the section left and the section entered, and only when the hover changes; -1
    // stands for no section.
    if (hover != m_hover) {
        const int old = m_hover;
        m_hover = hover;
        if (old >= 0)
            updateSection(old);
        if (hover >= 0)
            updateSection(hover);
    }
    QHeaderView::mouseMoveEvent(event);
}

void TSongGridHeader::abandonSectionMove(const QPoint& globalPos)
{
    // The header drops a pending move or click, with its section indicator, when a context
    // menu is asked for; handled here directly, so that no menu opens.
    QContextMenuEvent reset(QContextMenuEvent::Mouse, viewport()->mapFromGlobal(globalPos), globalPos);
    QHeaderView::viewportEvent(&reset);
    viewport()->update();
}

void TSongGridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
}

// Without this the button would stay on the last hovered section after the mouse has gone.
void TSongGridHeader::leaveEvent(QEvent* event)
{
    const int old = m_hover;
    m_hover = -1;
    if (old >= 0)
        updateSection(old);
    QHeaderView::leaveEvent(event);
}

// --- delegate -------------------------------------------------------------------------------

TSongGridDelegate::TSongGridDelegate(std::function<bool(int)> isQAColumn, std::function<bool(int)> isMemoColumn,
                                     QObject* parent)
    : QStyledItemDelegate(parent)
    , m_isQA(std::move(isQAColumn))
    , m_isMemo(std::move(isMemoColumn))
{
}

QWidget* TSongGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    if (m_isQA && m_isQA(index.column()))
        return nullptr; // switched by click or Space only
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Memo columns keep their line breaks, and editors other than a line edit are left alone. The
    // validator is a child of the editor and is destroyed with it.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && !(m_isMemo && m_isMemo(index.column())))
        line->setValidator(new TOneLineValidator(line));
    return editor;
}

// Paints the panel first and then one of three contents: a centred check box, a quality-check
// image at the right, or the style's normal item. The first two return early, so such cells show
// no text.
void TSongGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background and selection over the whole cell, the content with a little room at the sides.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        // Check boxes sit in the middle of their cell.
        QStyleOptionViewItem check = opt;
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        check.rect = QRect(QPoint(0, 0), box.size());
        check.rect.moveCenter(opt.rect.center());
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
        return;
    }
    if (m_isQA && m_isQA(index.column())) {
        const QPixmap glyph = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        if (glyph.isNull())
            return;
        // The logical size keeps the image right on high-density screens: 32 device pixels at a
        // ratio of 2 count as 16. In a cell whose right edge is 99 it is drawn from 78 to 93,
        // leaving 6 pixels free.
        const QSize size = glyph.deviceIndependentSize().toSize();
        const QRect target(opt.rect.right() - 6 - size.width() + 1,
                           opt.rect.top() + (opt.rect.height() - size.height()) / 2, size.width(), size.height());
        painter->drawPixmap(target, glyph);
        return;
    }
    opt.rect.adjust(3, 0, -3, 0);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

// Switches a quality-check cell on a left release or a plain Space; other events go to the base
// class. The cell must be editable and the view must have some edit trigger set, which is how a
// read-only view blocks switching. Without a view, editing counts as allowed.
bool TSongGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (m_isQA && m_isQA(index.column()) && (index.flags() & Qt::ItemIsEditable)) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const bool editing = !view || view->editTriggers() != QAbstractItemView::NoEditTriggers;
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease)
            toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress)
            toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space
                     && (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (toggle && editing) {
            // Switches between not checked (0) and checked (1); the third value is never set
            // by the user.
            const int value = index.data(Qt::EditRole).toInt();
            // A value of 1 becomes 0 and anything else becomes 1, so a cell holding the third
            // value also goes to checked.
            return model->setData(index, value == 1 ? 0 : 1, Qt::EditRole);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- view -----------------------------------------------------------------------------------

TSongGridView::TSongGridView(QWidget* parent)
    : QTableView(parent)
    , m_header(new TSongGridHeader(this))
{
    setHorizontalHeader(m_header);
    setSortingEnabled(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view starts read-only; the delegate reads this setting as well, so quality-check cells
    // do not switch until other triggers are set.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setShowGrid(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // The hidden vertical header still decides the row heights: all rows get the default size,
    // here the font height plus 8.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Columns may shrink to 24 pixels, which is below the 29 the header needs for a filter button.
    horizontalHeader()->setMinimumSectionSize(24);
    horizontalHeader()->setMinimumHeight(fontMetrics().height() + 10);
    // Every other row in a light blue ($00FFF9F2), the others and the empty area plain.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    pal.setColor(QPalette::AlternateBase, QColor(0xf2, 0xf9, 0xff));
    pal.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xb8));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: #dde3ea; }"));
}

// Accepts the -1 that rowAt gives for the empty area, and a view without a model; both answer
// false.
bool TSongGridView::isGroupRow(int row) const
{
    return row >= 0 && model() && model()->index(row, 0).data(TGroupedSongModel::IsGroupRowRole).toBool();
}

// The base class paints all cells first, then each visible group row is covered by a bar. The bar
// starts at viewport x 0, so its caption stays in sight when the columns are scrolled sideways.
void TSongGridView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!qobject_cast<TGroupedSongModel*>(model()))
        return;
    QPainter p(viewport());
    const int first = rowAt(0);
    if (first < 0)
        return;
    int last = rowAt(viewport()->height() - 1);
    // No row at the bottom edge means that the rows end above it, so painting runs to the last
    // row.
    if (last < 0)
        last = model()->rowCount() - 1;
    const QPalette& pal = palette();
    for (int row = first; row <= last; ++row) {
        const QModelIndex idx = model()->index(row, 0);
        if (!idx.data(TGroupedSongModel::IsGroupRowRole).toBool())
            continue;
        const QRect r(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        p.fillRect(r, QColor(0xe4, 0xea, 0xf1));
        p.setPen(QColor(0xc5, 0xcf, 0xda));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        const int level = idx.data(TGroupedSongModel::GroupLevelRole).toInt();
        const bool expanded = idx.data(TGroupedSongModel::GroupExpandedRole).toBool();
        // Each level indents by 18 pixels: at level 1, x is 26, the triangle is centred at 31 and
        // the caption starts at 42.
        const int x = 8 + level * 18;
        drawTriangle(&p, QPointF(x + 5, r.center().y() + 0.5), 4.0, expanded, pal.color(QPalette::Text));
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(pal.color(QPalette::Text));
        p.drawText(r.adjusted(x + 16, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   idx.data(TGroupedSongModel::GroupTextRole).toString());
        p.setFont(font());
    }
}

// Asks the callback only when the current row would really change. No target row, no current cell,
// the same row or an unset callback all answer true without asking.
bool TSongGridView::mayMoveTo(int row) const
{
    const QModelIndex current = currentIndex();
    if (row < 0 || !current.isValid() || row == current.row() || !m_mayLeaveRow)
        return true;
    return m_mayLeaveRow();
}

void TSongGridView::mousePressEvent(QMouseEvent* event)
{
    m_pressRefused = false;
    const int row = rowAt(event->position().toPoint().y());
    // A group row only folds or unfolds; the current cell stays put, so the callback is not asked.
    if (event->button() == Qt::LeftButton && isGroupRow(row)) {
        if (auto* grouped = qobject_cast<TGroupedSongModel*>(model()))
            grouped->toggleExpanded(row);
        event->accept();
        return;
    }
    if (!mayMoveTo(row)) {
        m_pressRefused = true;
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TSongGridView::mouseMoveEvent(QMouseEvent* event)
{
    // Keeps a drag after a refused press from selecting rows; moves with no button held pass
    // through.
    if (m_pressRefused && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void TSongGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag stays set here, because a double click arrives after this release and still has to
    // read it. The next press resets it.
    if (m_pressRefused) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TSongGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint().y());
    // The second click of a double click whose first press was refused: refused with it,
    // without asking again.
    if (isGroupRow(row) || (m_pressRefused && row != currentIndex().row())) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

// Writes the open editor's value to the model and closes the editor; does nothing when no cell is
// being edited.
void TSongGridView::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // The editor always belongs to the current cell: the view starts editing there only.
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return;
    // The value must be committed before closing, since closing alone would drop it. NoHint keeps
    // the view from opening an editor in a neighbouring cell.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TSongGridView::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter are announced only outside editing, and the base class still receives the
    // key afterwards.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != QAbstractItemView::EditingState)
        emit enterPressed();
    QTableView::keyPressEvent(event);
}

QModelIndex TSongGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // The cursor keys, Tab out of an editor: a refused leave keeps the cursor where it is.
    const QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
    if (next.isValid() && !mayMoveTo(next.row()))
        return currentIndex();
    return next;
}

} // namespace tunelog
