#pragma once
// Column filters of the song grid: the condition one column's filter holds, the drop-down
// list that a column header offers ("(All)", "(Custom...)", the column's values) and the
// dialog that edits a custom condition. Every comparison ignores letter case.
#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QListWidget;

namespace tunelog {

struct TGridFilterCondition {
    enum Op {
        Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
        Contains, NotContains, BeginsWith, EndsWith, Blank, NonBlank,
    };
    Op op = Equal;
    QString value;

    bool operator==(const TGridFilterCondition&) const = default;

    // Whether a cell whose filter text is `text` passes. `compare` orders two texts the way
    // the column sorts (used by the four ordering operators).
    bool matches(const QString& text, const std::function<int(const QString&, const QString&)>& compare) const;
};

// The text of an operator in the active language.
QString filterOperatorText(TGridFilterCondition::Op op);

// The drop-down list of one column's filter, shown under its header. Picking "(All)" clears
// the filter, "(Custom...)" asks for a condition, a value filters on that value.
class TGridFilterPopup : public QFrame {
    Q_OBJECT
public:
    TGridFilterPopup(const QStringList& values, const QString& current, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

signals:
    void allChosen();
    void customChosen();
    void valueChosen(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int row);
    QListWidget* m_list;
};

// A simple condition dialog: "Show rows where <column>" <operator> <value>. The value box
// lists the column's values to pick from; a typed value is taken as typed (no completion).
class TGridCustomFilterDialog : public QDialog {
    Q_OBJECT
public:
    TGridCustomFilterDialog(const QString& columnCaption, const QStringList& values,
                            const TGridFilterCondition& initial, QWidget* parent = nullptr);
    TGridFilterCondition condition() const;

private:
    void updateValueEnabled();
    QComboBox* m_op;
    QComboBox* m_value;
};

} // namespace tunelog
