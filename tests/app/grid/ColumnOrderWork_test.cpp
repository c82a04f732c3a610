// The thread pool's work on a song table's columns: the orders it makes rank the rows as the
// window's own comparison does, and it stops reading the stored records before the table
// changes or frees one, so whatever the table does right after the work began, no record is
// read while it changes (AddressSanitizer would see a freed one) and no row gets an id read
// from a record that has changed since.
#include "app/grid/ColumnOrderWork.h"

#include "foundation/DImports.h"
#include "support/TestSupport.h"
#include "songs/SongTable.h"

#include <QCollator>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using namespace tunelog;

namespace {

void fill(SongTable& table, int count)
{
    SongTableUpdateGuard guard(table);
    for (int i = 0; i < count; ++i) {
        const int scrambled = int((qint64(i) * 7919) % count);
        SongRecord r;
        r.setText(SongField::Title, QStringLiteral("%1 Titel %2").arg(i % 2 ? "Ä" : "a").arg(scrambled));
        r.setText(SongField::Author, QStringLiteral("author %1").arg(scrambled % 97));
        r.setText(SongField::ChurchSongID, QStringLiteral("%1%2").arg(scrambled % 500).arg(i % 4 ? "" : "b"));
        r.setText(SongField::FileName, QStringLiteral("song %1.sng").arg(i));
        table.appendRecord(r);
    }
}

std::vector<TColumnOrderWork::Column> columns()
{
    std::vector<TColumnOrderWork::Column> c(3);
    c[0].column = 1;
    c[0].field = SongField::Title;
    c[1].column = 2;
    c[1].field = SongField::ChurchSongID;
    c[1].kind = TTextOrder::Kind::Natural;
    c[2].column = 3;
    c[2].field = SongField::FileName;
    return c;
}

// The orders are made beside Qt's global pool, never on it: the raster paint engine fills
// large areas on that pool and waits for it, so the window's painting waited for the ranking.
TEST(ColumnOrderWork, QtsGlobalPoolStaysFreeForThePainting)
{
    constexpr int kRows = 200000;
    SongTable table{SongTableKind::AllSongs};
    fill(table, kRows);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    TColumnOrderWork work(table, columns(), test::germanWithoutCase());
    const int busy = QThreadPool::globalInstance()->activeThreadCount();
    const bool running = !work.finished();
    TColumnOrderWork::Pool()->waitForDone();
    EXPECT_TRUE(running) << "the work ended before it could be looked at";
    EXPECT_EQ(busy, 0) << "the work took threads of Qt's global pool";
    EXPECT_TRUE(work.finished());
}

TEST(ColumnOrderWork, OrdersRankTheRowsAsTheComparisonDoes)
{
    constexpr int kRows = 30000;
    SongTable table{SongTableKind::AllSongs};
    fill(table, kRows);
    const QCollator collator = test::germanWithoutCase();
    TColumnOrderWork work(table, columns(), collator);
    TColumnOrderWork::Pool()->waitForDone();
    ASSERT_TRUE(work.finished());
    for (const TColumnOrderWork::Column& c : columns()) {
        SCOPED_TRACE(songFieldName(c.field).toStdString());
        ASSERT_TRUE(work.pending(c.column));
        TTextOrder order;
        std::vector<qint32> ids;
        ASSERT_TRUE(work.take(c.column, true, &order, &ids));
        ASSERT_EQ(ids.size(), size_t(kRows));
        EXPECT_FALSE(work.pending(c.column)) << "taken once";
        std::vector<int> rows(kRows);
        std::iota(rows.begin(), rows.end(), 0);
        const auto compare = [&](int a, int b) {
            const QString ta = table.record(a).text(c.field), tb = table.record(b).text(c.field);
            return c.kind == TTextOrder::Kind::Natural ? StrCmpLogical(ta, tb) : collator.compare(ta, tb);
        };
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return compare(a, b) < 0; });
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(order.text(ids[size_t(rows[i])]), table.record(rows[i]).text(c.field));
            if (i == 0)
                continue;
            const qint32 before = order.rank(ids[size_t(rows[i - 1])]), now = order.rank(ids[size_t(rows[i])]);
            ASSERT_EQ(now, before + (compare(rows[i - 1], rows[i]) == 0 ? 0 : 1)) << "at " << i;
        }
    }
    // The rows changed since (the caller says so): the order, no ids.
    TColumnOrderWork again(table, columns(), collator);
    TColumnOrderWork::Pool()->waitForDone();
    TTextOrder order;
    std::vector<qint32> ids;
    ASSERT_TRUE(again.take(3, false, &order, &ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(order.size(), kRows);
}

TEST(ColumnOrderWork, StopsReadingBeforeTheTableChangesARecord)
{
    constexpr int kRows = 200000;
    const QCollator collator = test::germanWithoutCase();
    struct Change {
        const char* name;
        std::function<void(std::unique_ptr<SongTable>&)> apply;
    };
    const Change changes[] = {
        {"the table cleared", [](std::unique_ptr<SongTable>& t) { t->clear(); }},
        {"a record deleted", [](std::unique_ptr<SongTable>& t) { t->deleteRecord(0); }},
        {"a value assigned", [](std::unique_ptr<SongTable>& t) { t->assignValue(5, SongField::FileName, QStringLiteral("x")); }},
        {"an edit posted",
         [](std::unique_ptr<SongTable>& t) {
             t->edit(7);
             t->setValue(SongField::Title, QStringLiteral("changed"));
             t->post();
         }},
        {"the table destroyed", [](std::unique_ptr<SongTable>& t) { t.reset(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto table = std::make_unique<SongTable>(SongTableKind::AllSongs);
        fill(*table, kRows);
        TColumnOrderWork work(*table, columns(), collator);
        change.apply(table); // while the work reads the records
        for (const TColumnOrderWork::Column& c : columns()) {
            TTextOrder order;
            std::vector<qint32> ids;
            work.take(c.column, true, &order, &ids);
            EXPECT_TRUE(ids.empty()) << songFieldName(c.field).toStdString() << ": ids read before the change";
        }
    }
    TColumnOrderWork::Pool()->waitForDone();
}

} // namespace
