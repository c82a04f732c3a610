// The in-memory song table and its item model: order, Title index, the pending edit, the
// before-post hook and the display-update suspension.
#include "foundation/Exceptions.h"
#include "songs/SongTable.h"
#include "songs/SongTableModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace tunelog;

namespace {

// Without a path the file name is built from the title, so song("A") gets "/s/A.sng" and two songs
// of one title share a name. Without an index the AblaufplanIndex field is handed nullopt, which
// does for the all-songs table, since that is ordered by title.
SongRecord song(const QString& title, std::optional<qint32> index = std::nullopt, const QString& path = {})
{
    SongRecord r;
    r.setText(SongField::Title, title);
    r.setText(SongField::AbsoluteFileName, path.isEmpty() ? "/s/" + title + ".sng" : path);
    r.setInteger(SongField::AblaufplanIndex, index);
    return r;
}

QStringList titles(const SongTable& t)
{
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r)
        out << t.record(r).text(SongField::Title);
    return out;
}

TEST(SongRecord, NullsAndConversions)
{
    SongRecord r;
    EXPECT_TRUE(r.isNull(SongField::Title));
    EXPECT_TRUE(r.isNull(SongField::LangCount));
    r.setText(SongField::Title, QString(""));
    EXPECT_TRUE(r.isNull(SongField::Title)) << "an empty text is Null";
    r.setValue(SongField::LangCount, QStringLiteral(" 3 "));
    EXPECT_EQ(r.value(SongField::LangCount), QVariant(3));
    r.setValue(SongField::LangCount, QString());
    EXPECT_TRUE(r.isNull(SongField::LangCount));
    // Two different failures: text that is no number at all is a conversion error, while 2 to the
    // power 40 is a proper number that does not fit the 32-bit field. The cast to qint64 comes
    // before the shift because shifting a plain int by 40 is undefined.
    EXPECT_THROW(r.setValue(SongField::LangCount, QStringLiteral("x")), EConvertError);
    EXPECT_THROW(r.setValue(SongField::LangCount, QVariant(qint64(1) << 40)), ERangeError);
    r.setValue(SongField::SongQAText, 2);
    EXPECT_EQ(r.text(SongField::SongQAText), "2");
    r.setBoolean(SongField::HasChords, true);
    EXPECT_EQ(r.value(SongField::HasChords), QVariant(true));
    EXPECT_EQ(songFieldByName(u"musik"), SongField::Musik);
    EXPECT_EQ(songFieldName(SongField::TransposedKey), "TransposedKey");
    EXPECT_FALSE(songFieldByName(u"Nope").has_value());
}

TEST(SongTable, OrderByKind)
{
    SongTable all(SongTableKind::AllSongs);
    for (const char* t : {"b", "B", "A", "a", "B"})
        all.appendRecord(song(t));
    all.appendRecord(song(QString()));
    // Case-sensitive: Null first, capitals before small letters, equal titles in append order.
    EXPECT_EQ(titles(all), (QStringList{"", "A", "B", "B", "a", "b"}));
    // Rows 2 and 3 are the two "B" records, which their titles cannot tell apart. The lower record
    // number on top proves that the one appended first also stands first.
    EXPECT_LT(all.record(2).recNo(), all.record(3).recNo());

    SongTable schedule(SongTableKind::Schedule);
    // A schedule sorts by AblaufplanIndex and not by title: the positions 5, 2 and 9 put "y"
    // first, then "x", then "z".
    schedule.appendRecord(song("x", 5));
    schedule.appendRecord(song("y", 2));
    schedule.appendRecord(song("z", 9));
    EXPECT_EQ(titles(schedule), (QStringList{"y", "x", "z"}));
    EXPECT_EQ(schedule.fieldSize(SongField::Title), 100);
    EXPECT_EQ(all.fieldSize(SongField::Title), 255);
    EXPECT_EQ(all.fieldSize(SongField::Folder), 255);
    EXPECT_EQ(schedule.fieldSize(SongField::Folder), 125);
    EXPECT_EQ(all.fieldSize(SongField::LangCount), 0);
}

// A library read in bulk is put in title order in one go (titles compared by their UTF-16
// units, equal titles in the order they came); titles that share their first units, end
// early, hold a NUL or a surrogate pair tell a shortcut on the first units from the full
// comparison. A large library is cleared and read again.
TEST(SongTable, BulkOrderEqualsTheTitleComparison)
{
    // Its first three units equal "ABC" and the fourth is 0, so a shortcut that pads short titles
    // with zeros would call the two equal. Only the full comparison puts the longer one behind.
    const QString nul = QStringLiteral("ABC") + QChar(0) + QStringLiteral("x");
    // The character given as UTF-8 becomes a surrogate pair, whose first unit lies below 0xE000.
    // By UTF-16 units it therefore sorts before the single-unit titles 0xE000 and 0xFFFF, although
    // its code point is higher than both. "Same" appears three times to make ties.
    const QStringList tricky{QStringLiteral("ABCDE"), QStringLiteral("ABCD"), QStringLiteral("ABC"), nul,
                             QStringLiteral("ABCDa"), QStringLiteral("ABCDA"), QString(), QStringLiteral("a"),
                             QStringLiteral("Same"), QStringLiteral("AB"), QString::fromUtf8("\xF0\x9D\x84\x9E"),
                             QString(QChar(0xE000)), QString(QChar(0xFFFF)), QStringLiteral("Same"),
                             QStringLiteral("ABCE"), QStringLiteral("ABCC"), QStringLiteral("Same")};
    for (const int copies : {1, 120}) {
        SCOPED_TRACE(copies);
        SongTable table(SongTableKind::AllSongs);
        std::vector<std::pair<QString, qint32>> expected;
        {
            SongTableUpdateGuard guard(table);
            for (int round = 0; round < 2; ++round) { // the second round reads a new library
                table.clear();
                expected.clear();
                for (int c = 0; c < copies; ++c)
                    for (qsizetype i = tricky.size() - 1; i >= 0; --i) {
                        // The list has 17 titles, and 17 and 7 share no factor, so stepping by 7
                        // visits each title once per copy in a scrambled order: with c and round
                        // 0, i = 16 gives 112 % 17 = 10 and i = 15 gives 3. Adding c and round
                        // shifts the start, so copies and rounds arrive differently.
                        const QString title = tricky[(i * 7 + c + round) % tricky.size()];
                        expected.emplace_back(title, table.appendRecord(song(title)));
                    }
            }
        }
        // The sort has to be stable: equal titles must keep the order in which they were appended,
        // and the record number stored with each title would show a swap.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive) < 0;
        });
        ASSERT_EQ(table.recordCount(), int(expected.size()));
        for (int r = 0; r < table.recordCount(); ++r) {
            EXPECT_EQ(table.record(r).text(SongField::Title), expected[size_t(r)].first) << "row " << r;
            EXPECT_EQ(table.record(r).recNo(), expected[size_t(r)].second) << "row " << r;
        }
    }
}

// The ranks of the title keys: equal for titles the collation holds equal, in its order, and
// gone once a title changes (its record has no key until it is read again).
TEST(SongTable, TitleKeyRanksFollowTheCollation)
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    SongTable table(SongTableKind::AllSongs);
    // The table and the keys use one collator, because sort keys are comparable only when they
    // come from collators with the same settings.
    table.setTitleCollator(collator);
    for (const char* t : {"birne", "Äpfel", "apfel", "APFEL", "Bach", "", "Zebra"}) {
        SongRecord r = song(QString::fromUtf8(t));
        r.setTitleSortKey(collator.sortKey(QString::fromUtf8(t)));
        table.appendRecord(r);
    }
    const std::vector<qint32> ranks = table.titleKeyRanks();
    ASSERT_EQ(ranks.size(), size_t(table.recordCount()));
    for (int a = 0; a < table.recordCount(); ++a)
        for (int b = 0; b < table.recordCount(); ++b) {
            // The expected relation is asked of the collator for every pair of rows, not written
            // down, so the test holds whatever the platform's collation makes of "Ä". Both results
            // are cut down to -1, 0 or 1, since compare promises only a sign.
            const int byCollation = collator.compare(table.record(a).text(SongField::Title), table.record(b).text(SongField::Title));
            const int byRank = ranks[size_t(a)] < ranks[size_t(b)] ? -1 : (ranks[size_t(a)] > ranks[size_t(b)] ? 1 : 0);
            EXPECT_EQ(byRank, byCollation < 0 ? -1 : (byCollation > 0 ? 1 : 0))
                << table.record(a).text(SongField::Title).toStdString() << " / " << table.record(b).text(SongField::Title).toStdString();
        }
    // One record without a key is enough to empty the whole list, because a rank has meaning only
    // relative to the other titles.
    table.assignValue(table.locateTitle(u"Bach"), SongField::Title, QStringLiteral("Aaa"));
    EXPECT_TRUE(table.titleKeyRanks().empty());
}

// The order and the title key ranks worked out on another thread, while the table's display
// updates are suspended, are the ones the table makes itself; a stop request leaves the
// work unfinished and the table as it was.
TEST(SongTable, OrderWorkedOutOnAnotherThreadIsTheTablesOwn)
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto fill = [&](SongTable& table, int count) {
        table.setTitleCollator(collator);
        for (int i = 0; i < count; ++i) {
            // Gives repeatable, unsorted titles: i = 3 yields 21 % 26, the letter "v", and 93 %
            // 97, so "v Äpfel 93". With every fifth title in capitals the pattern repeats after 26
            // * 97 * 5 = 12610 records, so the run of 20000 also holds identical titles, whose
            // order only the append sequence decides.
            const QString title = QStringLiteral("%1 Äpfel %2").arg(QChar(u'a' + (i * 7) % 26)).arg((i * 31) % 97);
            SongRecord r = song(i % 5 == 0 ? title.toUpper() : title);
            r.setTitleSortKey(collator.sortKey(r.text(SongField::Title)));
            table.appendRecord(r);
        }
    };
    for (const int count : {1, 300, 20000}) {
        SCOPED_TRACE(count);
        SongTable own(SongTableKind::AllSongs);
        {
            SongTableUpdateGuard guard(own);
            fill(own, count);
        }
        SongTable worked(SongTableKind::AllSongs);
        {
            SongTableUpdateGuard guard(worked);
            fill(worked, count);
            std::atomic<bool> stop{false};
            std::optional<SongTableOrder> order;
            // Joined at once, so the two threads never touch the table at the same moment, and the
            // result written through the captured reference is complete before it is read.
            std::thread([&] { order = worked.workOutOrder(stop); }).join();
            ASSERT_TRUE(order);
            // The order is applied while the guard still holds; it describes the rows as they were
            // when it was worked out, so no record may come or go in between.
            worked.applyOrder(std::move(*order));
        }
        ASSERT_EQ(titles(worked), titles(own));
        for (int r = 0; r < count; ++r)
            ASSERT_EQ(worked.record(r).recNo(), own.record(r).recNo()) << r;
        EXPECT_EQ(worked.titleKeyRanks(), own.titleKeyRanks());
    }

    SongTable table(SongTableKind::AllSongs);
    SongTableUpdateGuard guard(table);
    fill(table, 20000);
    // Setting the flag beforehand makes the stop certain without any timing. The second call on
    // the same table must then succeed, which shows that the broken-off one left nothing in its
    // way.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(table.workOutOrder(stop));
    stop.store(false);
    EXPECT_TRUE(table.workOutOrder(stop));
}

// A large schedule is read and numbered on another thread and taken as one list; the table
// takes it only when nothing can have come in between, and otherwise leaves it whole to the
// caller, who appends the records one by one.
TEST(SongTable, NumberedRecordsAreTakenWholeOrNotAtAll)
{
    const auto made = [](int count, qint32 firstIndex) {
        std::vector<std::unique_ptr<SongRecord>> records;
        for (int i = 0; i < count; ++i)
            records.push_back(std::make_unique<SongRecord>(song(QStringLiteral("s%1").arg(i), firstIndex + i)));
        return records;
    };
    struct Case {
        const char* name;
        SongTableKind kind;
        bool suspended;
        int storedBefore; // records in the table already
        int recNoOffset;  // first number given minus the table's next number
        bool taken;
    };
    // Each refused case differs from the accepted first one in a single condition, so a wrong
    // answer points to the condition that was not checked.
    const Case cases[] = {
        {"an empty, suspended schedule", SongTableKind::Schedule, true, 0, 0, true},
        {"display updates running", SongTableKind::Schedule, false, 0, 0, false},
        {"a record came in between", SongTableKind::Schedule, true, 1, 0, false},
        {"numbers given from a stale start", SongTableKind::Schedule, true, 0, -1, false},
        {"the all-songs table (title order)", SongTableKind::AllSongs, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongTable table(c.kind);
        SongTableModel model(table);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Held in an optional so one loop covers tables with and without suspension, and so the
        // accepted case can resume updates midway. Declared after the table and the model, it also
        // ends before them.
        std::optional<SongTableUpdateGuard> guard;
        if (c.suspended)
            guard.emplace(table);
        for (int i = 0; i < c.storedBefore; ++i)
            table.appendRecord(song(QStringLiteral("before"), 100));
        auto records = made(3, 10);
        // Read after the earlier append, so in the case with a stored record the numbers
        // themselves are right and only that record stands in the way.
        const qint32 first = table.nextRecNo() + c.recNoOffset;
        SongTable::numberRecords(records, first);
        EXPECT_EQ(table.takeNumberedRecords(records, first), c.taken);
        if (!c.taken) {
            // The size alone would not do: a list taken halfway could still have three entries,
            // some of them moved-out null pointers.
            ASSERT_EQ(records.size(), 3u) << "nothing taken, nothing lost";
            for (const auto& r : records)
                ASSERT_NE(r, nullptr);
            EXPECT_EQ(table.recordCount(), c.storedBefore);
            continue;
        }
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(titles(table), (QStringList{"s0", "s1", "s2"}));
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(table.record(r).recNo(), first + r);
        // The next record gets a number of its own and its place by position.
        const qint32 next = table.appendRecord(song(QStringLiteral("late"), 11));
        // The taken records hold positions 10, 11 and 12 and used up three numbers. "late" ties
        // with "s1" at 11 and, as the later arrival, goes behind it and before "s2".
        EXPECT_EQ(next, first + 3);
        EXPECT_EQ(titles(table), (QStringList{"s0", "s1", "late", "s2"}));
        guard.reset();
        EXPECT_EQ(reset.count(), 1) << "the views hear of the records when updates resume";
        EXPECT_EQ(model.rowCount(), 4);
    }
}

// A record is found by its number whatever happened to the rows since the last lookup:
// appends, removals, edits that move a row, a bulk reorder and a clear, against a search of
// every row.
TEST(SongTable, RowOfRecNoFollowsEveryChangeOfTheRows)
{
    SongTable table(SongTableKind::AllSongs);
    // Numbers stay in this list after their records are gone, so lookups of removed records are
    // tested too and must give -1.
    std::vector<qint32> everNumbered;
    unsigned seed = 12345;
    const auto next = [&seed](unsigned bound) {
        // A fixed seed makes the changes repeatable. The low eight bits are dropped because they
        // repeat in short cycles in this kind of generator. A bound of 0 would divide by zero, so
        // a row may be drawn only while the table has rows.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        for (const qint32 recNo : everNumbered) {
            int expected = -1;
            for (int r = 0; r < table.recordCount(); ++r)
                if (table.record(r).recNo() == recNo)
                    expected = r;
            ASSERT_EQ(table.rowOfRecNo(recNo), expected) << recNo;
        }
    };
    const auto append = [&](int count, bool bulk) {
        std::optional<SongTableUpdateGuard> guard;
        if (bulk)
            guard.emplace(table);
        for (int i = 0; i < count; ++i) {
            auto rec = std::make_unique<SongRecord>();
            rec->setText(SongField::Title, QStringLiteral("T%1").arg(next(100000)));
            everNumbered.push_back(table.appendRecord(std::move(rec)));
        }
    };
    append(300, true);
    check("a bulk append");
    for (int round = 0; round < 40; ++round) {
        // Forty rounds make ten cycles of the four changes. The table starts with 300 rows and
        // loses 46 per cycle (-1, +3, -50, +2) until the limit of 10 below stops the removals, so
        // there is always a row to edit or delete.
        switch (round % 4) {
        case 0:
            table.assignValue(int(next(unsigned(table.recordCount()))), SongField::Title,
                              QStringLiteral("T%1").arg(next(100000)));
            check("an edit that moves a row");
            break;
        case 1:
            table.deleteRecord(int(next(unsigned(table.recordCount()))));
            check("a removal");
            break;
        case 2:
            append(3, false);
            check("appends one by one");
            break;
        case 3: {
            // Many records removed: their numbers lie far apart from the new ones.
            SongTableUpdateGuard guard(table);
            for (int i = 0; i < 50 && table.recordCount() > 10; ++i)
                table.deleteRecord(0);
            // This guard nests inside the one above, so its end must not resume updates; that
            // happens when the block is left, just before the check after the switch.
            append(2, true);
            break;
        }
        }
        check("a bulk change");
    }
    table.clear();
    check("a clear");
    append(5, false);
    check("appends after a clear");
}

TEST(SongTable, TitleIndexIgnoresCase)
{
    SongTable t(SongTableKind::AllSongs);
    for (const char* s : {"beta", "Alpha", "gamma", "Beta"})
        t.appendRecord(song(s));
    EXPECT_EQ(titles(t), (QStringList{"Alpha", "Beta", "beta", "gamma"}));
    const int row = t.locateTitle(u"BETA");
    ASSERT_GE(row, 0);
    EXPECT_EQ(t.record(row).text(SongField::Title), "Beta") << "equal titles come in table order";
    EXPECT_EQ(t.locateTitle(u"delta"), -1);
    std::vector<int> expected{0, 1, 2, 3};
    EXPECT_EQ(t.titleIndexOrder(), expected);
    // The index follows changes.
    t.edit(t.locateTitle(u"gamma"));
    // The new title moves the record from row 3 to row 0, because capital "L" sorts before small
    // "l" and so "ALPHA2" before "Alpha". An index still holding the old row would miss it.
    t.setValue(SongField::Title, QStringLiteral("ALPHA2"));
    t.post();
    EXPECT_EQ(t.record(t.locateTitle(u"alpha2")).text(SongField::Title), "ALPHA2");
}

TEST(SongTable, PendingEdit)
{
    SongTable t(SongTableKind::AllSongs);
    t.appendRecord(song("A"));
    t.appendRecord(song("M"));
    EXPECT_THROW(t.setValue(SongField::Title, "x"), EAssertionFailed) << "not editing";

    t.edit(0);
    EXPECT_EQ(t.state(), SongTableState::Edit);
    t.setValue(SongField::Author, QStringLiteral("Someone"));
    EXPECT_EQ(t.value(0, SongField::Author), QVariant("Someone")) << "the row shows its pending values";
    EXPECT_TRUE(t.record(0).isNull(SongField::Author)) << "stored only by post";
    EXPECT_TRUE(t.isModified());
    EXPECT_THROW(t.edit(1), EAssertionFailed) << "one pending edit at a time";
    // These two fields are refused even during an edit, although a record itself accepts
    // HasChords. The refusals leave the edit in place for cancel() to end.
    EXPECT_THROW(t.setValue(SongField::Folder, "x"), EAssertionFailed);
    EXPECT_THROW(t.setValue(SongField::HasChords, true), EAssertionFailed);
    t.cancel();
    EXPECT_EQ(t.state(), SongTableState::Browse);
    EXPECT_FALSE(t.value(0, SongField::Author).isValid());

    t.edit(0);
    t.setValue(SongField::Title, QStringLiteral("Z"));
    t.post();
    EXPECT_EQ(titles(t), (QStringList{"M", "Z"})) << "a posted title moves the row";
    EXPECT_EQ(t.state(), SongTableState::Browse);
}

TEST(SongTable, BeforePostHookCanRefuseAndChangeTheRecord)
{
    SongTable t(SongTableKind::AllSongs);
    int calls = 0;
    // The hook runs with the edit still pending: it reads the values through editBuffer(), refuses
    // by throwing, and may set further fields, which are then stored with the rest.
    t.setBeforePost([&](SongTable& table) {
        ++calls;
        EXPECT_NE(table.state(), SongTableState::Browse);
        if (table.editBuffer().text(SongField::Title) == "refuse")
            throw EFileError(QStringLiteral("cannot write"));
        table.setValue(SongField::FileName, QStringLiteral("fixed.sng"));
    });
    t.appendRecord(song("A"));
    EXPECT_EQ(calls, 1) << "appending posts";
    EXPECT_EQ(t.record(0).text(SongField::FileName), "fixed.sng");

    // A refused append drops the new record and returns to Browse, unlike the refused edit further
    // down, which stays open with its values.
    EXPECT_THROW(t.appendRecord(song("refuse")), EFileError);
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.state(), SongTableState::Browse);

    t.edit(0);
    t.setValue(SongField::Title, QStringLiteral("refuse"));
    EXPECT_THROW(t.post(), EFileError);
    EXPECT_EQ(t.state(), SongTableState::Edit) << "a refused post keeps the edit";
    EXPECT_EQ(t.value(0, SongField::Title), QVariant("refuse"));
    EXPECT_EQ(t.record(0).text(SongField::Title), "A");
    {
        BeforePostDetachGuard guard{&t};
        EXPECT_FALSE(bool(t.beforePost()));
        t.post();
    }
    EXPECT_TRUE(bool(t.beforePost())) << "the guard attaches the hook again";
    EXPECT_EQ(t.record(0).text(SongField::Title), "refuse");
}

TEST(SongTable, DetachGuardReattachesOnException)
{
    SongTable a(SongTableKind::AllSongs), b(SongTableKind::Schedule);
    a.setBeforePost([](SongTable&) {});
    try {
        // Two tables in one guard: each gets back what it had, a hook for a and none for b, when
        // the exception unwinds the stack.
        BeforePostDetachGuard guard{&a, &b};
        throw EReadError(QStringLiteral("x"));
    } catch (const EReadError&) {
    }
    EXPECT_TRUE(bool(a.beforePost()));
    EXPECT_FALSE(bool(b.beforePost()));
}

TEST(SongTable, AssignValueLeavesOtherPendingEditsAlone)
{
    SongTable t(SongTableKind::AllSongs);
    t.appendRecord(song("A"));
    t.appendRecord(song("B"));
    int calls = 0;
    t.setBeforePost([&](SongTable&) { ++calls; });
    t.edit(0);
    t.setValue(SongField::Author, QStringLiteral("x"));
    // Row 1 is not the one being edited, so the value goes straight into the stored record,
    // without the hook and without ending the edit on row 0.
    t.assignValue(1, SongField::CCLI, QStringLiteral("42"));
    EXPECT_EQ(t.record(1).text(SongField::CCLI), "42");
    EXPECT_EQ(t.state(), SongTableState::Edit);
    // On the row being edited the buffer must take the value too, or post would write back the
    // older CCLI along with the Author.
    t.assignValue(0, SongField::CCLI, QStringLiteral("7"));
    EXPECT_EQ(t.value(0, SongField::CCLI), QVariant("7")) << "the pending edit carries the new value";
    EXPECT_EQ(calls, 0);
    t.post();
    EXPECT_EQ(t.record(0).text(SongField::CCLI), "7");
    EXPECT_EQ(t.record(0).text(SongField::Author), "x");
}

// Counts the changes it is told about; it never calls removeListener itself.
class CountingListener : public SongTableListener {
public:
    // Only finished changes are counted; the "about to" calls do nothing, so a change that
    // announces itself twice still counts once.
    int changes = 0;

private:
    void tableAboutToReset() override {}
    void tableReset() override { ++changes; }
    void rowAboutToBeInserted(int) override {}
    void rowInserted() override { ++changes; }
    void rowAboutToBeRemoved(int) override {}
    void rowRemoved() override { ++changes; }
    void rowChanged(int) override { ++changes; }
    void rowAboutToBeMoved(int, int) override {}
    void rowMoved() override { ++changes; }
};

// Tables and listeners may end in either order (a window's child views go after the tables
// they watch); neither reaches the other after its end (the sanitizer run sees any access).
TEST(SongTable, ListenersAndTablesMayEndInEitherOrder)
{
    auto table = std::make_unique<SongTable>(SongTableKind::AllSongs);
    auto other = std::make_unique<SongTable>(SongTableKind::Schedule);
    auto early = std::make_unique<CountingListener>();
    auto late = std::make_unique<CountingListener>();
    for (SongTable* t : {table.get(), other.get()}) {
        t->addListener(early.get());
        t->addListener(late.get());
    }
    table->appendRecord(song("a"));
    EXPECT_EQ(early->changes, 1);

    early.reset(); // leaves both tables by itself
    table->appendRecord(song("b"));
    other->appendRecord(song("c", 1));
    EXPECT_EQ(late->changes, 3);

    table.reset(); // forgets the listener that outlives it
    // Taken off the last living table, late no longer hears of "d", so its count stays at the 3 it
    // had from "a", "b" and "c".
    other->removeListener(late.get());
    other->appendRecord(song("d", 2));
    EXPECT_EQ(late->changes, 3);
    late.reset();
    other->appendRecord(song("e", 3));
}

TEST(SongTableModel, RowSignalsOutsideBulkChanges)
{
    SongTable t(SongTableKind::AllSongs);
    SongTableModel model(t);
    // The tester checks the model's answers as signals arrive and aborts the run at the first
    // inconsistency, so signals sent in the wrong order are caught even without an expectation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    t.appendRecord(song("M"));
    t.appendRecord(song("A"));
    ASSERT_EQ(inserted.count(), 2);
    // The signal's arguments are parent, first row and last row: "A" goes above "M", so the second
    // signal names row 0.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 0) << "inserted at its sorted place";
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, int(SongField::Title))), QVariant("A"));
    EXPECT_EQ(model.headerData(int(SongField::Musik), Qt::Horizontal), QVariant("Musik"));
    EXPECT_EQ(model.data(model.index(0, int(SongField::Title)), SongTableModel::FieldSizeRole), QVariant(255));
    EXPECT_FALSE(model.flags(model.index(0, int(SongField::Folder))) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, int(SongField::Title))) & Qt::ItemIsEditable);

    t.edit(0);
    t.setValue(SongField::Title, QStringLiteral("Z"));
    t.post();
    // "A" becomes "Z" and passes "M", which must show as one move and not as a removal with an
    // insertion. How many data changes go with it is left open.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_GE(changed.count(), 1);
    t.deleteRecord(0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(SongTableModel, BulkChangeIsOneReset)
{
    SongTable t(SongTableKind::AllSongs);
    t.appendRecord(song("old"));
    SongTableModel model(t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A real view is attached because it asks the model for rows at its own moments, also while
    // the table is half filled.
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    {
        SongTableUpdateGuard outer(t);
        t.clear();
        for (int i = 0; i < 500; ++i) {
            // Titles are appended from "t499" down to "t000", so the rows must be sorted, and the
            // padding to three digits makes text order equal to number order.
            t.appendRecord(song(QStringLiteral("t%1").arg(499 - i, 3, 10, QLatin1Char('0'))));
            if (i % 100 == 0) {
                // A repaint in the middle of the change sees what it was told last.
                QApplication::processEvents();
                // The model keeps reporting the one row it last announced although the table was
                // cleared, and it answers with an invalid value for it instead of reading a row
                // that has changed.
                EXPECT_EQ(model.rowCount(), 1);
                EXPECT_FALSE(model.data(model.index(0, int(SongField::Title))).isValid());
                view.viewport()->repaint();
            }
        }
        EXPECT_EQ(reset.count(), 0);
    }
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_EQ(model.data(model.index(0, int(SongField::Title))), QVariant("t000"));
    EXPECT_EQ(model.data(model.index(499, int(SongField::Title))), QVariant("t499"));
    view.viewport()->repaint();

    // Nothing changed: no reset.
    t.disableControls();
    t.enableControls();
    EXPECT_EQ(reset.count(), 1);
}

TEST(SongTableModel, EditingThroughTheModel)
{
    SongTable t(SongTableKind::AllSongs);
    t.appendRecord(song("A"));
    t.appendRecord(song("B"));
    SongTableModel model(t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy errors(&model, &SongTableModel::errorOccurred);
    bool refuse = false;
    int posts = 0;
    t.setBeforePost([&](SongTable&) {
        ++posts;
        if (refuse)
            throw EFileError(QStringLiteral("disk full"));
    });

    // setData opens the table's edit by itself; the second field on the same row joins that edit.
    ASSERT_TRUE(model.setData(model.index(0, int(SongField::Author)), QStringLiteral("x")));
    ASSERT_TRUE(model.setData(model.index(0, int(SongField::Rights)), QStringLiteral("r")));
    EXPECT_EQ(posts, 0) << "values wait in the pending edit";
    EXPECT_EQ(model.data(model.index(0, int(SongField::Author))), QVariant("x"));
    // Refused quietly: no error is signalled, as the count of 1 further down shows.
    EXPECT_FALSE(model.setData(model.index(0, int(SongField::Folder)), QStringLiteral("f")));

    // Another row: the pending edit is posted first.
    ASSERT_TRUE(model.setData(model.index(1, int(SongField::Author)), QStringLiteral("y")));
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(t.record(0).text(SongField::Rights), "r");

    refuse = true;
    // The hook's exception does not leave the model: submit() turns it into false and an
    // errorOccurred signal carrying the message. The edit stays open until revert() cancels it, so
    // row 1 keeps no Author.
    EXPECT_FALSE(model.submit());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "disk full");
    EXPECT_EQ(t.state(), SongTableState::Edit);
    model.revert();
    EXPECT_EQ(t.state(), SongTableState::Browse);
    EXPECT_TRUE(t.record(1).isNull(SongField::Author));

    refuse = false;
    // Text that does not convert to a number is reported the same way, as a second signal and not
    // as an exception.
    EXPECT_FALSE(model.setData(model.index(0, int(SongField::LangCount)), QStringLiteral("many")));
    EXPECT_EQ(errors.count(), 2);
    model.revert();
}

} // namespace
