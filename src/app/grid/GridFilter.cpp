/*
 * Decides whether a text passes a filter condition and provides two widgets for choosing a filter.
 * The popup lists two fixed entries followed by the values it is given, and reports the choice by
 * one of three signals without filtering anything itself. The dialog builds a condition from an
 * operator and a value; its caller reads that through condition(). The operator names shown in the
 * dialog come from filterOperatorText, while the test itself goes by the operator's enum value, so
 * translation does not affect it.
 */
#include "app/grid/GridFilter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace tunelog {

// Equality and the substring tests ignore case by themselves; the four ordering operators rely on
// the sign of `compare`, so the caller decides how texts are ordered. An empty value is contained
// in every text, so NotContains then matches nothing.
bool TGridFilterCondition::matches(const QString& text,
                                   const std::function<int(const QString&, const QString&)>& compare) const
{
    switch (op) {
    case Equal: return text.compare(value, Qt::CaseInsensitive) == 0;
    case NotEqual: return text.compare(value, Qt::CaseInsensitive) != 0;
    case Less: return compare(text, value) < 0;
    case LessEqual: return compare(text, value) <= 0;
    case Greater: return compare(text, value) > 0;
    case GreaterEqual: return compare(text, value) >= 0;
    case Contains: return text.contains(value, Qt::CaseInsensitive);
    case NotContains: return !text.contains(value, Qt::CaseInsensitive);
    case BeginsWith: return text.startsWith(value, Qt::CaseInsensitive);
    case EndsWith: return text.endsWith(value, Qt::CaseInsensitive);
    // Blank and NonBlank ignore `value`, and a text of spaces alone counts as blank.
    case Blank: return text.trimmed().isEmpty();
    case NonBlank: return !text.trimmed().isEmpty();
    }
    // An operator outside the enum filters nothing out.
    return true;
}

QString filterOperatorText(TGridFilterCondition::Op op)
{
    switch (op) {
    case TGridFilterCondition::Equal: return qtTrId("IDS_FilterOpEqual");
    case TGridFilterCondition::NotEqual: return qtTrId("IDS_FilterOpNotEqual");
    case TGridFilterCondition::Less: return qtTrId("IDS_FilterOpLess");
    case TGridFilterCondition::LessEqual: return qtTrId("IDS_FilterOpLessEqual");
    case TGridFilterCondition::Greater: return qtTrId("IDS_FilterOpGreater");
    case TGridFilterCondition::GreaterEqual: return qtTrId("IDS_FilterOpGreaterEqual");
    case TGridFilterCondition::Contains: return qtTrId("IDS_FilterOpContains");
    case TGridFilterCondition::NotContains: return qtTrId("IDS_FilterOpNotContains");
    case TGridFilterCondition::BeginsWith: return qtTrId("IDS_FilterOpBeginsWith");
    case TGridFilterCondition::EndsWith: return qtTrId("IDS_FilterOpEndsWith");
    case TGridFilterCondition::Blank: return qtTrId("IDS_FilterOpBlank");
    case TGridFilterCondition::NonBlank: return qtTrId("IDS_FilterOpNonBlank");
    }
    return {};
}

// ---------------------------------------------------------------------------------------

TGridFilterPopup::TGridFilterPopup(const QStringList& values, const QString& current, QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(this);
    m_list->setFrameStyle(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->addItem(qtTrId("IDS_FilterAll"));
    m_list->addItem(qtTrId("IDS_FilterCustom"));
    m_list->addItems(values);
    layout->addWidget(m_list);
    // A null `current` means that no value is chosen and selects row 0; an empty but non-null one
    // is looked up like any other value. The two fixed entries shift the values, so values[3] is
    // row 5. A value not in the list falls back to row 0.
    const int at = current.isNull() ? 0 : values.indexOf(current);
    m_list->setCurrentRow(at < 0 ? 0 : (current.isNull() ? 0 : at + 2));
    // At most 16 rows are shown: 500 values make 502 rows, and the rest are reached by scrolling.
    const int rows = qMin(m_list->count(), 16);
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : fontMetrics().height() + 4;
    const int width = qBound(160, m_list->sizeHintForColumn(0) + 32, 420);
    resize(width, rows * rowHeight + 6);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(m_list->row(item)); });
}

void TGridFilterPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose(m_list->currentRow());
        return;
    }
    QFrame::keyPressEvent(event);
}

// Goes by position, not by text, so a value that reads like a fixed entry is still reported as a
// value. Row -1 (no current item) leaves the popup open.
void TGridFilterPopup::choose(int row)
{
    if (row < 0)
        return;
    // Hidden before the signal, so the popup is off the screen while a connected slot runs, for
    // instance one that opens a dialog.
    hide();
    if (row == 0)
        emit allChosen();
    else if (row == 1)
        emit customChosen();
    else
        emit valueChosen(m_list->item(row)->text());
    // Comes last because closing also deletes the popup (WA_DeleteOnClose).
    close();
}

// ---------------------------------------------------------------------------------------

TGridCustomFilterDialog::TGridCustomFilterDialog(const QString& columnCaption, const QStringList& values,
                                                 const TGridFilterCondition& initial, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(qtTrId("IDS_FilterDialogCaption"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qtTrId("IDS_FilterDialogPrompt").arg(columnCaption), this));
    auto* row = new QHBoxLayout;
    m_op = new QComboBox(this);
    // Needs the enum to run without gaps from Equal to NonBlank. The operator is kept as item
    // data, which condition() reads back.
    for (int op = TGridFilterCondition::Equal; op <= TGridFilterCondition::NonBlank; ++op)
        m_op->addItem(filterOperatorText(TGridFilterCondition::Op(op)), op);
    m_op->setCurrentIndex(m_op->findData(int(initial.op)));
    // The column's values are offered in the list; what the user types is filtered on as
    // typed, never completed into one of them.
    m_value = new QComboBox(this);
    m_value->setEditable(true);
    m_value->setCompleter(nullptr);
    m_value->setInsertPolicy(QComboBox::NoInsert);
    // Only the first 1000 values are offered; others can still be typed.
    m_value->addItems(values.mid(0, 1000));
    // Set after the items are added, since the first item added to an empty combo box becomes its
    // current text.
    m_value->setCurrentText(initial.value);
    m_value->setMinimumWidth(200);
    row->addWidget(m_op);
    row->addWidget(m_value, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_op, &QComboBox::currentIndexChanged, this, &TGridCustomFilterDialog::updateValueEnabled);
    // The operator was selected before the signal was connected, so the initial state is set here.
    updateValueEnabled();
}

// Disabling keeps the text, so it is back in use when another operator is chosen.
void TGridCustomFilterDialog::updateValueEnabled()
{
    const int op = m_op->currentData().toInt();
    m_value->setEnabled(op != TGridFilterCondition::Blank && op != TGridFilterCondition::NonBlank);
}

TGridFilterCondition TGridCustomFilterDialog::condition() const
{
    TGridFilterCondition c;
    c.op = TGridFilterCondition::Op(m_op->currentData().toInt());
    c.value = m_value->currentText();
    return c;
}

} // namespace tunelog
