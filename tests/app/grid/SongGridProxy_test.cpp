// The song grid's sort/filter model and grouping, over real song tables, with Qt's model
// checker attached to every model under test.
#include "app/grid/ColumnOrderWork.h"
#include "app/grid/GridFilter.h"
#include "app/TunelogTexts.h"
#include "app/grid/GridGrouping.h"
#include "app/grid/QACheckGlyphs.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "foundation/DImports.h"
#include "foundation/Exceptions.h"
#include "songs/SongTable.h"
#include "songs/SongTableModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

struct Song {
    QString title;
    QString churchSongId = {};
    QString author = {};
    bool chords = false;
    QString key = {};
    QString transposedKey = {};
};

class GridProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installLanguage(QStringLiteral("English"));
        model = std::make_unique<SongTableModel>(table);
        proxy = std::make_unique<TSongGridProxy>();
        proxy->setSortLocale(QLocale(QLocale::German, QLocale::Germany));
        proxy->setSourceModel(model.get());
        proxyTester = std::make_unique<QAbstractItemModelTester>(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void add(const Song& s)
    {
        SongRecord r;
        r.setText(SongField::Title, s.title);
        r.setText(SongField::ChurchSongID, s.churchSongId);
        r.setText(SongField::Author, s.author);
        r.setText(SongField::Key, s.key);
        r.setText(SongField::TransposedKey, s.transposedKey);
        r.setText(SongField::AbsoluteFileName, QStringLiteral("/songs/") + s.title + QStringLiteral(".sng"));
        r.setBoolean(SongField::HasChords, s.chords);
        table.appendRecord(r);
    }

    int col(int design) const { return proxy->sourceColumnOf(design); }

    // The values of a column in the proxy's row order.
    QStringList column(int design, QAbstractItemModel* m = nullptr) const
    {
        QAbstractItemModel* on = m ? m : proxy.get();
        QStringList out;
        for (int r = 0; r < on->rowCount(); ++r)
            out << on->index(r, col(design)).data(Qt::EditRole).toString();
        return out;
    }

    SongTable table{SongTableKind::AllSongs};
    std::unique_ptr<SongTableModel> model;
    std::unique_ptr<TSongGridProxy> proxy;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

constexpr int kAuthor = 7;

TEST_F(GridProxyTest, ChurchSongIdSortsInNaturalOrder)
{
    for (const char* id : {"10", "9", "2a", "1", "2B", "100"})
        add({QStringLiteral("T") + QLatin1String(id), QLatin1String(id)});
    proxy->sort(col(colChurchSongID), Qt::AscendingOrder);
    EXPECT_EQ(column(colChurchSongID), (QStringList{"1", "2a", "2B", "9", "10", "100"}));
    proxy->sort(col(colChurchSongID), Qt::DescendingOrder);
    EXPECT_EQ(column(colChurchSongID), (QStringList{"100", "10", "9", "2B", "2a", "1"}));
}

TEST_F(GridProxyTest, TitleSortsLocaleAwareWithoutCase)
{
    for (const char* t : {"Zebra", "birne", "Äpfel", "apfel", "Bach"})
        add({QString::fromUtf8(t)});
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    // Case is ignored (birne between Bach and Zebra) and umlauts sort with their base letter.
    EXPECT_EQ(column(colTitle), (QStringList{"apfel", QString::fromUtf8("Äpfel"), "Bach", "birne", "Zebra"}));
}

TEST_F(GridProxyTest, TitleKeysReadWithTheSongsSortAsTheTitlesDo)
{
    // Records come with their title's key, as the song scan makes them for the collation the
    // grid named to the table; the first sort takes those keys.
    const auto fill = [this] {
        ASSERT_TRUE(table.titleCollator().has_value());
        const QCollator collator = *table.titleCollator();
        SongTableUpdateGuard guard(table);
        table.clear();
        for (const char* t : {"Zebra", "birne", "Äpfel", "apfel", "Bach", "", "ähre"}) {
            SongRecord r;
            r.setText(SongField::Title, QString::fromUtf8(t));
            r.setTitleSortKey(collator.sortKey(QString::fromUtf8(t)));
            table.appendRecord(r);
        }
    };
    fill();
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    EXPECT_EQ(column(colTitle),
              (QStringList{"", QString::fromUtf8("ähre"), "apfel", QString::fromUtf8("Äpfel"), "Bach", "birne", "Zebra"}));

    // Another collation: the keys made for the old one are dropped, not used.
    proxy->setSortLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(column(colTitle),
              (QStringList{"", "apfel", "Bach", "birne", "Zebra", QString::fromUtf8("ähre"), QString::fromUtf8("Äpfel")}));
    for (int r = 0; r < table.recordCount(); ++r)
        EXPECT_EQ(table.record(r).titleSortKey(), nullptr);

    // Keys rebuilt while an edit of a title is pending follow the title shown.
    fill();
    const int bach = table.locateTitle(u"Bach");
    ASSERT_NE(table.record(bach).titleSortKey(), nullptr);
    ASSERT_TRUE(model->setData(model->index(bach, col(colTitle)), QStringLiteral("zz")));
    proxy->setSourceModel(model.get());
    EXPECT_EQ(column(colTitle),
              (QStringList{"", "apfel", "birne", "Zebra", "zz", QString::fromUtf8("ähre"), QString::fromUtf8("Äpfel")}));
}

TEST_F(GridProxyTest, SortFollowsEditsInsertsAndRemovals)
{
    for (const char* t : {"b", "d", "f"})
        add({QLatin1String(t), QLatin1String(t)});
    proxy->sort(col(colChurchSongID), Qt::AscendingOrder);
    ASSERT_EQ(column(colChurchSongID), (QStringList{"b", "d", "f"}));

    // An edit moves the row within the table (sorted by title) and within the grid.
    const int row = table.locateTitle(u"f");
    table.edit(row);
    table.setValue(SongField::ChurchSongID, QStringLiteral("a"));
    table.post();
    EXPECT_EQ(column(colChurchSongID), (QStringList{"a", "b", "d"}));

    add({QStringLiteral("c"), QStringLiteral("c")});
    add({QStringLiteral("0"), QStringLiteral("z")});
    EXPECT_EQ(column(colChurchSongID), (QStringList{"a", "b", "c", "d", "z"}));

    table.deleteRecord(table.locateTitle(u"b"));
    EXPECT_EQ(column(colChurchSongID), (QStringList{"a", "c", "d", "z"}));

    // A rebuild of the whole table (as a scan does) renews the cached keys.
    {
        SongTableUpdateGuard guard(table);
        table.clear();
        add({QStringLiteral("x"), QStringLiteral("2")});
        add({QStringLiteral("y"), QStringLiteral("1")});
    }
    EXPECT_EQ(column(colChurchSongID), (QStringList{"1", "2"}));
}

// A number column sorts by value, an empty value first, whether its values lie close
// together or far apart, ascending and descending.
TEST_F(GridProxyTest, NumberColumnSortsByValueWithEmptyValuesFirst)
{
    const int position = col(colAblaufplanIndex);
    const std::optional<qint32> kEmpty;
    struct Case {
        const char* name;
        std::vector<std::optional<qint32>> values;
    };
    const Case cases[] = {
        {"close together", {3, kEmpty, 1, 2, 3, kEmpty, 250000, 7}},
        {"far apart", {5, kEmpty, -3, 2000000000, 7, kEmpty, 5, -2000000000, 0}},
        {"all empty", {kEmpty, kEmpty}},
        {"one value", {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SongTableUpdateGuard guard(table);
            table.clear();
            int n = 0;
            for (const auto& v : c.values) {
                SongRecord r;
                r.setText(SongField::Title, QStringLiteral("T%1").arg(n++));
                r.setInteger(SongField::AblaufplanIndex, v);
                table.appendRecord(r);
            }
        }
        std::vector<std::optional<qint32>> ascending = c.values;
        std::sort(ascending.begin(), ascending.end()); // an empty value before every number
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy->sort(position, order);
            std::vector<std::optional<qint32>> shown;
            for (int r = 0; r < proxy->rowCount(); ++r) {
                const QVariant v = proxy->index(r, position).data(Qt::EditRole);
                shown.push_back(v.isNull() ? std::nullopt : std::optional<qint32>(v.toInt()));
            }
            std::vector<std::optional<qint32>> expected = ascending;
            if (order == Qt::DescendingOrder)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected) << (order == Qt::AscendingOrder ? "ascending" : "descending");
        }
    }
}

// Titles that tell orders apart: case, accents and umlauts, sharp s, digits (compared as
// characters), leading blanks, the empty title, and texts equal to each other without case.
const char* const kTrickyTitles[] = {
    "Zebra", "zebra", "ábc", "Abc", "abc", "ABC", "a", "", "10", "9", "2", "Ärger", "ärger", "Arger",
    "Straße", "strasse", "STRASSE", "Ö", "o", "Oz", "Title 2", "Title 10", "title 2", " lead", "ß", "é", "e", "E",
};

// The order a whole sort must give: the rows in table order, stably sorted by the collation
// (case ignored), ascending or descending; texts that compare equal keep the table's order.
QStringList collatedOrder(const SongTable& table, const QCollator& collator, Qt::SortOrder order)
{
    QStringList titles;
    for (int r = 0; r < table.recordCount(); ++r)
        titles << table.record(r).text(SongField::Title);
    std::stable_sort(titles.begin(), titles.end(), [&](const QString& a, const QString& b) {
        const int c = collator.compare(a, b);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    return titles;
}

// Whole sorts compare ranks made once from the collation keys; the order they give is the
// one the collation's own comparison gives, with or without the keys the song scan made,
// and it follows edits, new rows and removals made after the ranks were made.
TEST_F(GridProxyTest, WholeSortsOrderAsTheCollationDoesAndFollowLaterChanges)
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto expectSortedBy = [&](Qt::SortOrder order, const char* when) {
        const QStringList shown = column(colTitle);
        for (qsizetype i = 1; i < shown.size(); ++i) {
            const int c = collator.compare(shown[i - 1], shown[i]);
            EXPECT_TRUE(order == Qt::AscendingOrder ? c <= 0 : c >= 0)
                << when << ": " << shown[i - 1].toStdString() << " before " << shown[i].toStdString();
        }
    };
    for (const bool scanKeys : {false, true}) {
        SCOPED_TRACE(scanKeys ? "keys made by the scan" : "keys made by the grid");
        {
            SongTableUpdateGuard guard(table);
            table.clear();
            for (const char* t : kTrickyTitles) {
                SongRecord r;
                r.setText(SongField::Title, QString::fromUtf8(t));
                if (scanKeys)
                    r.setTitleSortKey(table.titleCollator()->sortKey(QString::fromUtf8(t)));
                table.appendRecord(r);
            }
        }
        proxy->sort(col(colTitle), Qt::AscendingOrder);
        EXPECT_EQ(column(colTitle), collatedOrder(table, collator, Qt::AscendingOrder));
        proxy->sort(col(colTitle), Qt::DescendingOrder);
        EXPECT_EQ(column(colTitle), collatedOrder(table, collator, Qt::DescendingOrder));
        // A filter keeps the order of the rows it lets through.
        proxy->setColumnFilter(col(colTitle), {TGridFilterCondition::Contains, QStringLiteral("r")});
        QStringList filtered = collatedOrder(table, collator, Qt::DescendingOrder);
        filtered.removeIf([](const QString& t) { return !t.contains(QLatin1Char('r'), Qt::CaseInsensitive); });
        EXPECT_EQ(column(colTitle), filtered);
        proxy->clearAllFilters();

        // Each change right after a whole sort made the ranks: an edit moves its row, new
        // rows and a removal find their places, and the next whole sort orders all again.
        table.edit(table.locateTitle(u"Zebra"));
        table.setValue(SongField::Title, QStringLiteral("aaa"));
        table.post();
        expectSortedBy(Qt::DescendingOrder, "after an edit");
        proxy->sort(col(colTitle), Qt::DescendingOrder);
        add({QStringLiteral("Mitte")});
        add({QString::fromUtf8("ÄÄ")});
        expectSortedBy(Qt::DescendingOrder, "after new rows");
        proxy->sort(col(colTitle), Qt::DescendingOrder);
        table.deleteRecord(table.locateTitle(u"Oz"));
        expectSortedBy(Qt::DescendingOrder, "after a removal");
        EXPECT_FALSE(column(colTitle).contains(QStringLiteral("Oz")));
        proxy->sort(col(colTitle), Qt::AscendingOrder);
        EXPECT_EQ(column(colTitle), collatedOrder(table, collator, Qt::AscendingOrder));
    }

    // Grouped by author, then by title descending within each group.
    {
        SongTableUpdateGuard guard(table);
        table.clear();
    }
    const char* const authors[] = {"Müller", "muller", "Adams", "", "adams"};
    for (size_t i = 0; i < std::size(kTrickyTitles); ++i)
        add({QString::fromUtf8(kTrickyTitles[i]), {}, QString::fromUtf8(authors[i % std::size(authors)])});
    proxy->sort(col(colTitle), Qt::DescendingOrder);
    proxy->setGroupColumns({col(kAuthor)});
    std::vector<int> rows(size_t(table.recordCount()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int byAuthor = collator.compare(table.record(a).text(SongField::Author), table.record(b).text(SongField::Author));
        if (byAuthor != 0)
            return byAuthor < 0;
        return collator.compare(table.record(a).text(SongField::Title), table.record(b).text(SongField::Title)) > 0;
    });
    QStringList expected;
    for (int r : rows)
        expected << table.record(r).text(SongField::Title);
    EXPECT_EQ(column(colTitle), expected);
}

// Right after a scan the title sort takes the table's own keys and ranks; the first change of
// any kind after that still finds every row its place.
TEST_F(GridProxyTest, TitleSortOverTheScansKeysFollowsTheFirstChange)
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"an edit",
         [this] {
             table.edit(table.locateTitle(u"Zebra"));
             table.setValue(SongField::Title, QStringLiteral("aaa"));
             table.post();
         }},
        {"new rows",
         [this] {
             add({QStringLiteral("Mitte")});
             add({QString::fromUtf8("ÄÄ")});
         }},
        {"a removal", [this] { table.deleteRecord(table.locateTitle(u"Oz")); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        {
            SongTableUpdateGuard guard(table);
            table.clear();
            for (const char* t : kTrickyTitles) {
                SongRecord r;
                r.setText(SongField::Title, QString::fromUtf8(t));
                r.setTitleSortKey(table.titleCollator()->sortKey(QString::fromUtf8(t)));
                table.appendRecord(r);
            }
        }
        proxy->sort(col(colTitle), Qt::DescendingOrder);
        ASSERT_EQ(column(colTitle), collatedOrder(table, collator, Qt::DescendingOrder));
        change.apply();
        const QStringList shown = column(colTitle);
        ASSERT_EQ(shown.size(), table.recordCount());
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_GE(collator.compare(shown[i - 1], shown[i]), 0) << shown[i - 1].toStdString() << " before "
                                                                   << shown[i].toStdString();
        QStringList stored;
        for (int r = 0; r < table.recordCount(); ++r)
            stored << table.record(r).text(SongField::Title);
        QStringList sortedShown = shown;
        stored.sort();
        sortedShown.sort();
        EXPECT_EQ(sortedShown, stored);
    }
}

TEST_F(GridProxyTest, FaceOfTheGrid)
{
    add({QStringLiteral("A"), {}, {}, true, QStringLiteral("C"), QStringLiteral("D")});
    add({QStringLiteral("B"), {}, {}, false, QStringLiteral("G"), {}});
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    // The Key column shows the transposed key when there is one.
    EXPECT_EQ(proxy->index(0, col(colKey)).data().toString(), QStringLiteral("D"));
    EXPECT_EQ(proxy->index(1, col(colKey)).data().toString(), QStringLiteral("G"));
    // ... but sorts and filters by the key itself, and is never editable.
    EXPECT_FALSE(proxy->index(0, col(colKey)).flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(proxy->index(0, col(colTitle)).flags() & Qt::ItemIsEditable);
    // Chords as a check box.
    EXPECT_EQ(proxy->index(0, col(colHasChords)).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(proxy->index(1, col(colHasChords)).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Captions in the active language.
    EXPECT_EQ(proxy->headerData(col(colChurchSongID), Qt::Horizontal).toString(), QStringLiteral("Church Song Number"));
}

TEST_F(GridProxyTest, FilterListAndConditions)
{
    add({QStringLiteral("a"), QStringLiteral("10"), QStringLiteral("Smith"), true});
    add({QStringLiteral("b"), QStringLiteral("9"), QStringLiteral("smith"), false});
    add({QStringLiteral("c"), QStringLiteral("100"), QStringLiteral("Adams"), false});
    add({QStringLiteral("d"), {}, {}, false});
    proxy->sort(col(colTitle), Qt::AscendingOrder);

    // Distinct without case (first spelling), blanks left out, in the column's order.
    EXPECT_EQ(proxy->filterValues(col(kAuthor)), (QStringList{"Adams", "Smith"}));
    EXPECT_EQ(proxy->filterValues(col(colChurchSongID)), (QStringList{"9", "10", "100"}));
    EXPECT_EQ(proxy->filterValues(col(colHasChords)), (QStringList{"Yes", "No"}));

    using C = TGridFilterCondition;
    struct Case {
        int column;
        C condition;
        QStringList titles;
    };
    const Case cases[] = {
        {kAuthor, {C::Equal, QStringLiteral("SMITH")}, {"a", "b"}},
        {kAuthor, {C::NotEqual, QStringLiteral("smith")}, {"c", "d"}},
        {kAuthor, {C::Contains, QStringLiteral("DAM")}, {"c"}},
        {kAuthor, {C::BeginsWith, QStringLiteral("sm")}, {"a", "b"}},
        {kAuthor, {C::Blank, {}}, {"d"}},
        {kAuthor, {C::NonBlank, {}}, {"a", "b", "c"}},
        {colChurchSongID, {C::Less, QStringLiteral("10")}, {"b", "d"}},     // natural order: 9 < 10
        {colChurchSongID, {C::GreaterEqual, QStringLiteral("10")}, {"a", "c"}},
        {colHasChords, {C::Equal, QStringLiteral("yes")}, {"a"}},
    };
    for (const Case& c : cases) {
        proxy->setColumnFilter(col(c.column), c.condition);
        EXPECT_EQ(column(colTitle), c.titles) << "operator " << int(c.condition.op) << " " << c.condition.value.toStdString();
        proxy->clearColumnFilter(col(c.column));
    }

    // Two columns filter together; clearing all shows every row again.
    proxy->setColumnFilter(col(kAuthor), {C::Equal, QStringLiteral("smith")});
    proxy->setColumnFilter(col(colHasChords), {C::Equal, QStringLiteral("No")});
    EXPECT_EQ(column(colTitle), (QStringList{"b"}));
    proxy->clearAllFilters();
    EXPECT_EQ(proxy->rowCount(), 4);
}

// A filter is worked out for all rows at once and kept until a row changes; after each
// change the grid shows the rows the condition lets through. Each change comes right after
// a filter pass, at rows whose neighbours the condition judges otherwise.
TEST_F(GridProxyTest, FilterFollowsEditsInsertsRemovalsAndRebuilds)
{
    for (const char* a : {"A Smith", "B Jones", "C smithers", "D Brown"})
        add({QStringLiteral("t ") + QLatin1String(a, 1), {}, QLatin1String(a + 2)});
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    const auto shown = [this] {
        QStringList authors = column(kAuthor);
        authors.sort();
        return authors;
    };
    const auto setAuthor = [this](const char16_t* title, const char* author) {
        table.edit(table.locateTitle(title));
        table.setValue(SongField::Author, QLatin1String(author));
        table.post();
    };
    const auto filter = [this](const char* text) {
        proxy->setColumnFilter(col(kAuthor), {TGridFilterCondition::Contains, QLatin1String(text)});
    };
    filter("SMITH");
    EXPECT_EQ(shown(), (QStringList{"Smith", "smithers"}));

    add({QStringLiteral("t Ab"), {}, QStringLiteral("Smith")});
    EXPECT_EQ(shown(), (QStringList{"Smith", "Smith", "smithers"})) << "a new row that passes";
    filter("SMITH");
    add({QStringLiteral("t 0"), {}, QStringLiteral("Miller")});
    EXPECT_EQ(shown(), (QStringList{"Smith", "Smith", "smithers"})) << "a new row that does not";
    filter("SMITH");
    setAuthor(u"t A", "Smyth");
    EXPECT_EQ(shown(), (QStringList{"Smith", "smithers"})) << "an edit takes a row out";
    filter("SMITH");
    setAuthor(u"t D", "Goldsmith");
    EXPECT_EQ(shown(), (QStringList{"Goldsmith", "Smith", "smithers"})) << "an edit brings a row in";
    filter("SMITH");
    table.deleteRecord(table.locateTitle(u"t Ab"));
    EXPECT_EQ(shown(), (QStringList{"Goldsmith", "smithers"})) << "a removal";
    proxy->sort(col(colTitle), Qt::DescendingOrder);
    EXPECT_EQ(column(kAuthor), (QStringList{"Goldsmith", "smithers"})) << "sorted anew after a removal";

    filter("gold");
    EXPECT_EQ(shown(), (QStringList{"Goldsmith"}));
    {
        SongTableUpdateGuard guard(table);
        table.clear();
        add({QStringLiteral("x"), {}, QStringLiteral("Goldie")});
        add({QStringLiteral("y"), {}, QStringLiteral("Silver")});
    }
    EXPECT_EQ(shown(), (QStringList{"Goldie"})) << "the whole table read again (as a scan does)";
}

// Whole passes over the rows (a filter, the keys of a sort column) read the stored song
// records themselves: through the model a pass over a quarter of a million rows takes about
// twice as long. While an edit is pending its row shows the edit's values, which only the
// model knows: then the pass asks the model.
class CountingSongModel : public SongTableModel {
public:
    using SongTableModel::SongTableModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::EditRole)
            ++valuesAsked;
        return SongTableModel::data(index, role);
    }
    mutable int valuesAsked = 0;
};

TEST(GridProxyPasses, WholePassesReadTheStoredRecords)
{
    installLanguage(QStringLiteral("English"));
    SongTable table{SongTableKind::AllSongs};
    {
        SongTableUpdateGuard guard(table);
        for (int i = 0; i < 3000; ++i) {
            SongRecord r;
            r.setText(SongField::Title, QStringLiteral("Song %1").arg(i));
            r.setText(SongField::Author, i % 3 == 0 ? QStringLiteral("Smith") : QStringLiteral("Jones"));
            r.setText(SongField::ChurchSongID, QString::number(i % 97));
            r.setInteger(SongField::LangCount, i % 4);
            table.appendRecord(r);
        }
    }
    CountingSongModel model(table);
    TSongGridProxy proxy;
    proxy.setSourceModel(&model);
    const int author = SongTableModel::columnOf(SongField::Author);
    proxy.sort(SongTableModel::columnOf(SongField::ChurchSongID), Qt::AscendingOrder);
    proxy.sort(SongTableModel::columnOf(SongField::LangCount), Qt::DescendingOrder);
    proxy.setColumnFilter(author, {TGridFilterCondition::Equal, QStringLiteral("smith")});
    EXPECT_EQ(proxy.rowCount(), 1000);
    EXPECT_EQ(proxy.index(0, SongTableModel::columnOf(SongField::LangCount)).data(Qt::EditRole).toInt(), 3);
    EXPECT_EQ(model.valuesAsked, 1) << "one value shown above, none for the passes";

    table.edit(table.locateTitle(u"Song 1"));
    table.setValue(SongField::Author, QStringLiteral("Smith"));
    proxy.setColumnFilter(author, {TGridFilterCondition::Equal, QStringLiteral("SMITH")});
    EXPECT_EQ(proxy.rowCount(), 1001) << "the pending edit's value counts";
    EXPECT_GE(model.valuesAsked, 3000);
    table.cancel();
}

// Right after a scan the title sorts by the table's own ranks of its keys; the first change of
// a row then gives every row the id of its title: read from the stored records, only the row
// being edited (whose edit only the model knows) through the model.
TEST(GridProxyPasses, TheFirstEditAfterAScanReadsTheOtherTitlesFromTheStoredRecords)
{
    installLanguage(QStringLiteral("English"));
    constexpr int kSongs = 3000;
    SongTable table{SongTableKind::AllSongs};
    CountingSongModel model(table);
    TSongGridProxy proxy;
    proxy.setSourceModel(&model); // names its collation to the table
    {
        SongTableUpdateGuard guard(table);
        for (int i = 0; i < kSongs; ++i) {
            SongRecord r;
            const QString title = QStringLiteral("Song %1").arg(i, 4, 10, QLatin1Char('0'));
            r.setText(SongField::Title, title);
            r.setTitleSortKey(table.titleCollator()->sortKey(title));
            r.setText(SongField::Author, QStringLiteral("Author %1").arg(i % 7));
            table.appendRecord(r);
        }
    }
    (void)table.titleKeyRanks(); // as the scan leaves them
    const int title = SongTableModel::columnOf(SongField::Title), author = SongTableModel::columnOf(SongField::Author);
    proxy.sort(title, Qt::DescendingOrder);
    const auto titles = [&] {
        QStringList shown;
        for (int r = 0; r < proxy.rowCount(); ++r)
            shown << proxy.index(r, title).data(Qt::EditRole).toString();
        return shown;
    };
    ASSERT_EQ(titles().first(), QStringLiteral("Song 2999"));
    model.valuesAsked = 0;

    struct Edit {
        const char* name;
        const char16_t* row;
        int column;
        QString value;
        const char* firstShown;
        const char* lastShown;
    };
    const Edit edits[] = {
        {"the author of a row", u"Song 1234", author, QStringLiteral("Someone"), "Song 2999", "Song 0000"},
        {"the title of a row", u"Song 0007", title, QStringLiteral("Zebra"), "Zebra", "Song 0000"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const int row = table.locateTitle(edit.row);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(proxy.setData(proxy.mapFromSource(model.index(row, edit.column)), edit.value, Qt::EditRole));
        EXPECT_LE(model.valuesAsked, 20) << "while the edit is pending";
        ASSERT_TRUE(proxy.submit());
        EXPECT_LE(model.valuesAsked, 40) << "once it is posted";
        const QStringList shown = titles();
        EXPECT_EQ(shown.first(), QLatin1String(edit.firstShown));
        EXPECT_EQ(shown.last(), QLatin1String(edit.lastShown));
        model.valuesAsked = 0;
    }
}

// The debug channel's lines while it lives.
class DebugLines {
public:
    DebugLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&capture);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    // The lines saying what ranking new texts of `field` cost the window's thread, each as
    // {texts, comparisons, sort keys}; taken out of the lines kept.
    std::vector<std::array<qint64, 3>> rankedHere(const char* field)
    {
        const QRegularExpression said(QStringLiteral("^grid: %1: (\\d+) new text\\(s\\) ranked on the window's thread "
                                                     "\\((\\d+) comparisons, (\\d+) sort keys\\)$")
                                          .arg(QLatin1String(field)));
        std::vector<std::array<qint64, 3>> found;
        m_lines.removeIf([&](const QString& line) {
            const QRegularExpressionMatch m = said.match(line);
            if (m.hasMatch())
                found.push_back({m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong()});
            return m.hasMatch();
        });
        return found;
    }
    bool contains(const QRegularExpression& line) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString& l) { return line.match(l).hasMatch(); });
    }
    QString all() const { return m_lines.join(QLatin1String(" | ")); }

private:
    static void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines && context.category && qstrcmp(context.category, "tunelog.debug") == 0)
            *s_lines << message;
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// At a library's size, the order of each text column's texts is made once, on the thread pool,
// while nobody waits; from then on a sort, the rows read anew (F5), an edit, the schedule's
// songs and a filter list rank on the window's thread only texts never seen before: one new
// file name among 120,000 costs a binary search, never a sort key for every song.
TEST(GridProxyPasses, TextOrdersAreMadeAheadOnceAndThenRankOnlyNewTexts)
{
    installLanguage(QStringLiteral("English"));
    constexpr int kSongs = 120000;
    const auto fill = [](SongTable& table, bool reversed) {
        SongTableUpdateGuard guard(table);
        for (int n = 0; n < kSongs; ++n) {
            const int i = reversed ? kSongs - 1 - n : n;
            const int scrambled = int((qint64(i) * 7919) % kSongs);
            SongRecord r;
            r.setText(SongField::Title, QStringLiteral("Title %1").arg(scrambled));
            r.setText(SongField::FileName, QStringLiteral("song %1.sng").arg(i));
            r.setText(SongField::Author, QStringLiteral("Author %1").arg(scrambled % 300));
            r.setText(SongField::ChurchSongID, QStringLiteral("%1%2").arg(scrambled % 4000).arg(i % 3 ? "" : "a"));
            r.setText(SongField::Key, QString(QLatin1Char(char('A' + i % 7))));
            r.setInteger(SongField::AblaufplanIndex, n + 1);
            table.appendRecord(r);
        }
    };
    SongTable songs{SongTableKind::AllSongs, QStringLiteral("SongsMemTable")};
    fill(songs, false);
    SongTableModel model(songs);
    TSongGridProxy proxy;
    proxy.setSortLocale(QLocale(QLocale::German, QLocale::Germany));
    proxy.setSourceModel(&model);
    const auto column = [](SongField field) { return SongTableModel::columnOf(field); };
    proxy.sort(column(SongField::Title), Qt::AscendingOrder);
    ASSERT_EQ(proxy.rowCount(), kSongs);
    // The rows are in: the orders of the other columns are made on the pool.
    QCoreApplication::processEvents();
    TColumnOrderWork::Pool()->waitForDone();

    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto expectSortedBy = [&](SongField field, Qt::SortOrder order) {
        const int c = column(field);
        for (int r = 1; r < proxy.rowCount(); ++r) {
            const QString a = proxy.index(r - 1, c).data(Qt::EditRole).toString();
            const QString b = proxy.index(r, c).data(Qt::EditRole).toString();
            const int cmp = field == SongField::ChurchSongID ? StrCmpLogical(a, b) : collator.compare(a, b);
            ASSERT_TRUE(order == Qt::AscendingOrder ? cmp <= 0 : cmp >= 0)
                << songFieldName(field).toStdString() << " row " << r << ": " << a.toStdString() << " before " << b.toStdString();
        }
    };
    const double search = std::ceil(std::log2(double(kSongs))) + 3;

    DebugLines lines;
    for (const SongField field : {SongField::FileName, SongField::Author, SongField::ChurchSongID, SongField::Key}) {
        const QString name = songFieldName(field);
        SCOPED_TRACE(name.toStdString());
        proxy.sort(column(field), Qt::AscendingOrder);
        expectSortedBy(field, Qt::AscendingOrder);
        EXPECT_TRUE(lines.rankedHere(qPrintable(name)).empty()) << lines.all().toStdString();
        const int texts = field == SongField::FileName ? kSongs : (field == SongField::Author ? 300 : 0);
        EXPECT_TRUE(lines.contains(QRegularExpression(
            QStringLiteral("^grid: %1: the order of %2 text\\(s\\) made on the thread pool taken over with the rows' ids$")
                .arg(name, texts ? QString::number(texts) : QStringLiteral("\\d+")))))
            << lines.all().toStdString();
    }

    // The rows read anew while sorted by file name, one of them with a name never seen: the
    // grid's sort at the reset ranks that one name.
    proxy.sort(column(SongField::FileName), Qt::DescendingOrder);
    {
        SongTableUpdateGuard guard(songs);
        songs.assignValue(songs.locateTitle(u"Title 4711"), SongField::FileName, QStringLiteral("a name never seen.sng"));
    }
    expectSortedBy(SongField::FileName, Qt::DescendingOrder);
    auto ranked = lines.rankedHere("FileName");
    ASSERT_EQ(ranked.size(), 1u) << lines.all().toStdString();
    EXPECT_EQ(ranked[0][0], 1);
    EXPECT_LE(ranked[0][1], search);
    EXPECT_EQ(ranked[0][2], 0);

    // An edit: its one new text is placed by a search; the next sorts rank nothing.
    const int row = songs.locateTitle(u"Title 99");
    songs.edit(row);
    songs.setValue(SongField::FileName, QStringLiteral("m edited.sng"));
    songs.post();
    ranked = lines.rankedHere("FileName");
    ASSERT_EQ(ranked.size(), 1u) << lines.all().toStdString();
    EXPECT_EQ(ranked[0][0], 1);
    EXPECT_LE(ranked[0][1], search);
    expectSortedBy(SongField::FileName, Qt::DescendingOrder);
    proxy.sort(column(SongField::FileName), Qt::AscendingOrder);
    expectSortedBy(SongField::FileName, Qt::AscendingOrder);
    proxy.sort(column(SongField::Title), Qt::AscendingOrder);
    EXPECT_TRUE(lines.rankedHere("FileName").empty());
    EXPECT_TRUE(lines.rankedHere("Title").empty());

    // The schedule's songs, in another order: every text is known already.
    SongTable schedule{SongTableKind::Schedule, QStringLiteral("tbAblaufplan")};
    fill(schedule, true);
    SongTableModel scheduleModel(schedule);
    proxy.setSourceModel(&scheduleModel);
    proxy.sort(column(SongField::Title), Qt::DescendingOrder);
    expectSortedBy(SongField::Title, Qt::DescendingOrder);
    proxy.sort(column(SongField::Author), Qt::AscendingOrder);
    expectSortedBy(SongField::Author, Qt::AscendingOrder);
    EXPECT_EQ(proxy.filterValues(column(SongField::FileName)).size(), kSongs);
    for (const char* field : {"Title", "Author", "FileName"})
        EXPECT_TRUE(lines.rankedHere(field).empty()) << field << ": " << lines.all().toStdString();
}

TEST_F(GridProxyTest, GroupingKeepsGroupsTogetherAndCountsThem)
{
    add({QStringLiteral("c1"), {}, QStringLiteral("Smith")});
    add({QStringLiteral("a1"), {}, QStringLiteral("adams")});
    add({QStringLiteral("b1"), {}, QStringLiteral("SMITH")});
    add({QStringLiteral("d1"), {}, QStringLiteral("Adams")});
    add({QStringLiteral("e1"), {}, {}});
    TGroupedSongModel grouped(proxy.get());
    QAbstractItemModelTester groupedTester(&grouped, QAbstractItemModelTester::FailureReportingMode::Fatal);

    proxy->sort(col(colTitle), Qt::DescendingOrder);
    proxy->setGroupColumns({col(kAuthor)});

    // Groups ascending (blank first), rows in each group by title descending; author groups
    // compare without case and show the spelling of their first row.
    auto layout = [&] {
        QStringList rows;
        for (int r = 0; r < grouped.rowCount(); ++r) {
            const QModelIndex i = grouped.index(r, 0);
            rows << (i.data(TGroupedSongModel::IsGroupRowRole).toBool()
                         ? QStringLiteral("# ") + i.data(TGroupedSongModel::GroupTextRole).toString()
                         : grouped.index(r, col(colTitle)).data().toString());
        }
        return rows;
    };
    EXPECT_EQ(layout(), (QStringList{"# Text :  (1)", "e1", "# Text : Adams (2)", "d1", "a1", "# Text : Smith (2)", "c1", "b1"}));
    EXPECT_EQ(grouped.proxyRowOf(0), -1);
    EXPECT_EQ(grouped.mapToProxy(grouped.index(1, 0)).row(), 0);

    // Collapsing a group hides its rows; expanding brings them back.
    grouped.toggleExpanded(2);
    EXPECT_EQ(layout(), (QStringList{"# Text :  (1)", "e1", "# Text : Adams (2)", "# Text : Smith (2)", "c1", "b1"}));
    EXPECT_FALSE(grouped.index(2, 0).data(TGroupedSongModel::GroupExpandedRole).toBool());
    grouped.toggleExpanded(2);
    EXPECT_EQ(grouped.rowCount(), 8);

    // A filter and a new song re-form the groups.
    proxy->setColumnFilter(col(kAuthor), {TGridFilterCondition::NonBlank, {}});
    add({QStringLiteral("f1"), {}, QStringLiteral("adams")});
    EXPECT_EQ(layout(), (QStringList{"# Text : adams (3)", "f1", "d1", "a1", "# Text : Smith (2)", "c1", "b1"}));

    // Two levels: author, then chords.
    proxy->setGroupColumns({col(kAuthor), col(colHasChords)});
    EXPECT_EQ(layout().first(), QStringLiteral("# Text : adams (3)"));
    EXPECT_EQ(layout().at(1), QStringLiteral("# Chords : No (3)"));

    proxy->setGroupColumns({});
    EXPECT_EQ(grouped.rowCount(), proxy->rowCount());
}

// Grouped by key, a group holds exactly the rows that show its caption's key: a song shown
// transposed belongs to the group of the key it shows, not of the key it is stored in.
TEST_F(GridProxyTest, GroupsByKeyHoldTheRowsThatShowTheirCaptionsKey)
{
    add({QStringLiteral("s1"), {}, {}, false, QStringLiteral("E<")});
    add({QStringLiteral("s2"), {}, {}, false, QStringLiteral("E<"), QStringLiteral("D")});
    add({QStringLiteral("s3"), {}, {}, false, QStringLiteral("E<"), QStringLiteral("D")});
    add({QStringLiteral("s4"), {}, {}, false, QStringLiteral("D")});
    add({QStringLiteral("s5"), {}, {}, false, QStringLiteral("C"), QStringLiteral("E<")});
    TGroupedSongModel grouped(proxy.get());
    QAbstractItemModelTester groupedTester(&grouped, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    proxy->setGroupColumns({col(colKey)});

    QStringList layout;
    QString caption;
    for (int r = 0; r < grouped.rowCount(); ++r) {
        const QModelIndex i = grouped.index(r, 0);
        if (i.data(TGroupedSongModel::IsGroupRowRole).toBool()) {
            caption = i.data(TGroupedSongModel::GroupTextRole).toString();
            layout << QStringLiteral("# ") + caption;
            continue;
        }
        const QString shown = grouped.index(r, col(colKey)).data(Qt::DisplayRole).toString();
        layout << grouped.index(r, col(colTitle)).data().toString() + QLatin1Char(' ') + shown;
        EXPECT_TRUE(caption.contains(QStringLiteral(" : ") + shown + QStringLiteral(" ("))) << caption.toStdString();
    }
    const QString key = proxy->headerData(col(colKey), Qt::Horizontal).toString();
    EXPECT_EQ(layout, (QStringList{QStringLiteral("# %1 : D (3)").arg(key), "s2 D", "s3 D", "s4 D",
                                   QStringLiteral("# %1 : E< (2)").arg(key), "s1 E<", "s5 E<"}));
}

TEST_F(GridProxyTest, GroupedModelKeepsPersistentIndexesAcrossResort)
{
    for (const char* t : {"a", "b", "c"})
        add({QLatin1String(t), {}, QStringLiteral("X")});
    TGroupedSongModel grouped(proxy.get());
    QAbstractItemModelTester groupedTester(&grouped, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy->setGroupColumns({col(kAuthor)});
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    const QPersistentModelIndex b = grouped.index(2, col(colTitle));
    ASSERT_EQ(b.data().toString(), QStringLiteral("b"));
    proxy->sort(col(colTitle), Qt::DescendingOrder);
    EXPECT_EQ(b.row(), 2); // header, c, b, a
    proxy->sort(col(colTitle), Qt::AscendingOrder);
    EXPECT_EQ(b.row(), 2);
    EXPECT_EQ(b.data().toString(), QStringLiteral("b"));
}

TEST(FilterConditionTest, OrderingOperatorsUseTheColumnComparison)
{
    const auto natural = [](const QString& a, const QString& b) { return a.toInt() - b.toInt(); };
    EXPECT_TRUE((TGridFilterCondition{TGridFilterCondition::Greater, "9"}).matches("10", natural));
    EXPECT_FALSE((TGridFilterCondition{TGridFilterCondition::LessEqual, "9"}).matches("10", natural));
    EXPECT_TRUE((TGridFilterCondition{TGridFilterCondition::EndsWith, "LOB"}).matches("Gotteslob", natural));
    EXPECT_FALSE((TGridFilterCondition{TGridFilterCondition::NotContains, "LO"}).matches("Gotteslob", natural));
}

TEST(QACheckGlyphsTest, ThreeDifferentImagesPerCheckAndUnknownNamesFail)
{
    for (const char* name : {"spellcheck", "copyright", "LAYOUT", "songid", "publisher"}) {
        const QPixmap strip = qaGlyphStrip(QLatin1String(name));
        EXPECT_EQ(strip.size(), QSize(42, 14)) << name;
        const QImage i0 = qaGlyph(QLatin1String(name), 0).toImage();
        const QImage i1 = qaGlyph(QLatin1String(name), 1).toImage();
        const QImage i2 = qaGlyph(QLatin1String(name), 2).toImage();
        EXPECT_EQ(i0.size(), QSize(14, 14));
        EXPECT_NE(i0, i1) << name;
        EXPECT_NE(i1, i2) << name;
        EXPECT_NE(i0, i2) << name;
    }
    EXPECT_NE(qaGlyph(QStringLiteral("spellcheck"), 1).toImage(), qaGlyph(QStringLiteral("copyright"), 1).toImage());
    EXPECT_TRUE(qaGlyph(QStringLiteral("songid"), 3).isNull());
    EXPECT_THROW(qaGlyphStrip(QStringLiteral("spelling")), Exception);
}

} // namespace
