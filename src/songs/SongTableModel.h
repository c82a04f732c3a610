#pragma once
// Item model over a SongTable for the song grid.
//
// Rows are the table's records in table order; column c is SongField(c): column 0 the
// record number, columns 1..31 the song fields, the header text being the field name
// (the grid sets its own captions). Display and edit roles give the field value (an
// invalid QVariant for Null); the row being edited shows its pending values.
//
// Editing follows a data-aware grid: setData puts the value into the table's one pending
// edit (starting it for that row, after posting a pending edit of another row); the edit
// is posted by submit() (which views call when the current row changes) or by the
// table's own post(); revert() cancels it. A post that the before-post hook refuses
// reports its message through errorOccurred and leaves the edit pending; no exception
// leaves the model. A text that holds a line break is refused for every field but the
// comment (a header value is one line): errorOccurred names the field, nothing changes.
//
// While the table's display updates are suspended the model keeps the row count it last
// reported and shows empty cells, so a repaint in the middle of a bulk change never reads
// records that the view has not been told about; the resume sends one model reset.
#include "songs/SongTable.h"

#include <QAbstractTableModel>

namespace tunelog {

class SongTableModel : public QAbstractTableModel, private SongTableListener {
    Q_OBJECT
public:
    enum Roles {
        // The field's size in characters for a sized text field (for an editor's maximum
        // length), 0 otherwise.
        FieldSizeRole = Qt::UserRole + 1,
        // True when the value is Null.
        IsNullRole,
    };

    explicit SongTableModel(SongTable& table, QObject* parent = nullptr);
    ~SongTableModel() override;

    SongTable& table() const { return m_table; }
    // The column of a field (its SongField number).
    static int columnOf(SongField field) { return int(field); }
    static SongField fieldOf(int column) { return SongField(column); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The same answer as the table model's own, without its round of virtual calls: a grid
    // sorting a large library asks for two indexes per comparison.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;
    void revert() override;

signals:
    // A post or an edit was refused; `message` is the exception's message.
    void errorOccurred(const QString& message);

private:
    // Runs a table operation; an exception becomes errorOccurred and the result false.
    template <typename Operation>
    bool runReported(Operation operation);

    void tableAboutToReset() override;
    void tableReset() override;
    void rowAboutToBeInserted(int row) override;
    void rowInserted() override;
    void rowAboutToBeRemoved(int row) override;
    void rowRemoved() override;
    void rowChanged(int row) override;
    void rowAboutToBeMoved(int from, int to) override;
    void rowMoved() override;

    SongTable& m_table;
    int m_reportedRows = 0;
};

} // namespace tunelog
