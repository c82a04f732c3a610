#pragma once
// The text orders of a song table's columns (TTextOrder), made on the application's thread
// pool while nobody waits for them.
//
// The first sort by a column whose texts are nearly all different (file names, CCLI numbers,
// the titles of a schedule) needs a sort key of every text and one sort of them all, the
// better part of a second at a quarter of a million songs. The grid has that done here for
// every text column as soon as the rows are read, so that a click finds the order made; later
// scans and the schedule's songs find their texts in it by looking them up.
//
// The work reads the table's stored records from other threads, and only while the table
// leaves them alone: the table tells it before it changes or frees one (as a
// SongTableListener), and the work then stops reading before the table goes on. A column
// whose texts were all read by then is still ranked; the others are left to whoever needs
// them. The work is made and asked on the window's thread.
#include "app/grid/TextOrder.h"
#include "songs/SongTable.h"

#include <QCollator>

#include <memory>
#include <vector>

class QThreadPool;

namespace tunelog {

class TColumnOrderWork : private SongTableListener {
public:
    struct Column {
        int column = -1; // the caller's name for it (the grid's source column)
        SongField field = SongField::Title;
        TTextOrder::Kind kind = TTextOrder::Kind::Collated;
        // The ranks of the rows' texts when they are known (the song table's title key
        // ranks, row by row): then nothing is compared.
        std::vector<qint32> ranks;
    };

    // Starts the work over the table's rows as they are now (in browse state, display
    // updates not suspended), the columns in the order given. Collated texts are ordered
    // like `collator` orders them (each thread makes its own collator).
    TColumnOrderWork(SongTable& table, std::vector<Column> columns, const QCollator& collator);
    // Stops the work; a task still ranking ends at its next look at the stop flag.
    ~TColumnOrderWork() override;
    // The pool the orders are made on (none without an application object).
    static QThreadPool* Pool();
    TColumnOrderWork(const TColumnOrderWork&) = delete;
    TColumnOrderWork& operator=(const TColumnOrderWork&) = delete;

    // Whether the work will still give the column's order (done, or being made from texts all
    // read, or about to be made while the records stay as they were).
    bool pending(int column) const;
    // Whether every column's task has ended (done, taken or given up).
    bool finished() const;
    // Hands the column's order over: at once when it is made, after waiting while it is being
    // made. `ids` gets each row's id when the table's records are still those the work read
    // (and `rowsUnchanged`, the caller's own knowledge that no row came, went or moved), else
    // it is left empty. False when the work has no order of the column (its task had not
    // begun: the work leaves it out, the caller makes it).
    bool take(int column, bool rowsUnchanged, TTextOrder* order, std::vector<qint32>* ids);
    // The orders made so far, handed over without waiting (by column).
    std::vector<std::pair<int, TTextOrder>> takeMade();

    const SongTable* table() const { return m_table; }

private:
    struct State;
    void recordsAboutToChange() override;
    void tableAboutToReset() override {}
    void tableReset() override {}
    void rowAboutToBeInserted(int) override {}
    void rowInserted() override {}
    void rowAboutToBeRemoved(int) override {}
    void rowRemoved() override {}
    void rowChanged(int) override {}
    void rowAboutToBeMoved(int, int) override {}
    void rowMoved() override {}

    const SongTable* m_table;
    std::shared_ptr<State> m_state;
    bool m_recordsChanged = false;
};

} // namespace tunelog
