/*
 * Checks a typed collection by way of a minimal item that holds one integer. The helpers load a
 * list of numbers into a collection and read it back in index order, so a test can compare whole
 * sequences at once. The sort test also tracks item IDs, because equal values alone could not show
 * that an item was lost or duplicated.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "songselect/QKLists.h"

using namespace tunelog;

namespace {

class TNumberItem : public TCollectionItem {
public:
    int value = 0;
};

using TNumbers = qklists::TCollection<TNumberItem>;

QList<int> values(const TNumbers& c)
{
    QList<int> out;
    for (qint32 i = 0; i < c.Count(); ++i)
        out.append(c[i]->value);
    return out;
}

void fill(TNumbers& c, const QList<int>& v)
{
    for (int x : v)
        c.Add()->value = x;
}

} // namespace

TEST(QKListsTest, TypedAccessLastAndBounds)
{
    TNumbers c;
    EXPECT_EQ(c.Last(), nullptr);
    TNumberItem* first = c.Add();
    first->value = 7;
    EXPECT_EQ(c.Last(), first);
    TNumberItem* inserted = c.Insert(0);
    EXPECT_EQ(c.GetItem(0), inserted);
    EXPECT_EQ(c.Last(), first);
    EXPECT_EQ(c.FindItemID(first->ID()), first);
    EXPECT_EQ(c.FindItemID(999), nullptr);
    // Two items are present here, so 0 and 1 are the valid indexes and 2 is the first one past the
    // end.
    EXPECT_THROW(c.GetItem(2), ERangeError);
    EXPECT_THROW(c.GetItem(-1), ERangeError);
    delete inserted; // an item leaves its collection when freed
    EXPECT_EQ(c.Count(), 1);
}

TEST(QKListsTest, SortNeverCallsTheComparerForFewerThanTwoItems)
{
    int calls = 0;
    const auto counting = [&](const TNumberItem&, const TNumberItem&) { ++calls; return 0; };
    TNumbers c;
    c.Sort(counting);
    c.Add();
    c.Sort(counting);
    EXPECT_EQ(calls, 0);
}

TEST(QKListsTest, SortOrdersAndKeepsEveryItem)
{
    const auto ascending = [](const TNumberItem& a, const TNumberItem& b) { return a.value - b.value; };
    const QList<QList<int>> cases = {
        {2, 1},
        {5, 3, 9, 1, 7, 3, 3, 0, -4, 8},
        {1, 1, 1, 1, 1},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {0, 1, 2, 3, 4, 5},
    };
    for (const QList<int>& input : cases) {
        TNumbers c;
        fill(c, input);
        QSet<qint32> ids;
        for (qint32 i = 0; i < c.Count(); ++i)
            ids.insert(c[i]->ID());
        c.Sort(ascending);
        QList<int> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(values(c), expected);
        QSet<qint32> after;
        for (qint32 i = 0; i < c.Count(); ++i) {
            after.insert(c[i]->ID());
            // Each item must also report its new position, so moving items without updating their
            // index would fail here.
            EXPECT_EQ(c[i]->Index(), i);
        }
        EXPECT_EQ(after, ids);
    }
    // A larger shuffled collection.
    TNumbers big;
    QList<int> input;
    // 7919 leaves 93 modulo 301 and shares no factor with it, so the 300 values are distinct and
    // jump about: 0, 93, 186, 279, 71.
    for (int i = 0; i < 300; ++i)
        input.append((i * 7919) % 301);
    fill(big, input);
    big.Sort(ascending);
    std::sort(input.begin(), input.end());
    EXPECT_EQ(values(big), input);
}
