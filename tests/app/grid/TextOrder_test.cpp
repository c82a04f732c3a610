// The text order of a grid column: ranks follow the column's comparison however the texts
// came (all at once, one at a time, a few among many, many among many), texts compared equal
// share a rank, ids stay with their texts, and a new text among many costs a search, not a
// sort of them all.
#include "app/grid/TextOrder.h"

#include "foundation/DImports.h"
#include "support/TestSupport.h"

#include <QCollator>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace tunelog;

namespace {

// Texts that tell orders apart: case and accents, digits in and out of numbers, blanks,
// the empty text, and texts repeated.
std::vector<QString> sampleTexts(int count, quint32 seed)
{
    static const char* const kWords[] = {"Zebra", "zebra", "Äpfel", "apfel", "Straße", "strasse", "Öl", "Ol", "ol",
                                         "Song 9", "Song 10", "song 100", "2a", "2B", "10", "9", "", " lead", "é", "E"};
    QRandomGenerator rng(seed);
    std::vector<QString> texts;
    for (int i = 0; i < count; ++i) {
        QString text = QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
        if (rng.bounded(3) != 0)
            text += QStringLiteral(" %1").arg(rng.bounded(count));
        texts.push_back(text);
    }
    return texts;
}

int compareAs(TTextOrder::Kind kind, const QCollator& collator, const QString& a, const QString& b)
{
    const int c = kind == TTextOrder::Kind::Natural ? StrCmpLogical(a, b) : collator.compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Every text has its id, and the ranks of all the order's texts follow the comparison: in
// the comparison's order the ranks rise, by one exactly where two neighbours differ.
void expectRanksFollowTheComparison(const TTextOrder& order, const QCollator& collator,
                                    const std::vector<QString>& texts, const std::vector<qint32>& ids)
{
    ASSERT_EQ(ids.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(order.text(ids[i]), texts[i]) << i;
    std::vector<qint32> all(size_t(order.size()));
    std::iota(all.begin(), all.end(), 0);
    std::stable_sort(all.begin(), all.end(), [&](qint32 a, qint32 b) {
        return compareAs(order.kind(), collator, order.text(a), order.text(b)) < 0;
    });
    ASSERT_EQ(order.rank(all.front()), 0);
    for (size_t i = 1; i < all.size(); ++i) {
        const QString& a = order.text(all[i - 1]);
        const QString& b = order.text(all[i]);
        const int step = compareAs(order.kind(), collator, a, b) == 0 ? 0 : 1;
        ASSERT_EQ(order.rank(all[i]), order.rank(all[i - 1]) + step)
            << a.toStdString() << " / " << b.toStdString();
    }
    EXPECT_EQ(order.rankCount(), order.rank(all.back()) + 1);
}

TEST(TextOrder, RanksFollowTheComparisonHoweverTheTextsCome)
{
    const QCollator collator = test::germanWithoutCase();
    struct Case {
        const char* name;
        TTextOrder::Kind kind;
        std::vector<int> batches; // sizes of the successive add() calls
    };
    const Case cases[] = {
        {"all at once (sort keys)", TTextOrder::Kind::Collated, {3000}},
        {"all at once, many (keys made and sorted side by side)", TTextOrder::Kind::Collated, {40000}},
        {"all at once, few (compared)", TTextOrder::Kind::Collated, {40}},
        {"one at a time", TTextOrder::Kind::Collated, std::vector<int>(300, 1)},
        {"a few among many (searched)", TTextOrder::Kind::Collated, {3000, 5, 1, 20, 60}},
        {"many among many (merged)", TTextOrder::Kind::Collated, {500, 2500, 3000}},
        {"natural order, all at once", TTextOrder::Kind::Natural, {3000}},
        {"natural order, a few among many", TTextOrder::Kind::Natural, {2000, 3, 1, 30}},
        {"natural order, many among many", TTextOrder::Kind::Natural, {300, 2700}},
    };
    quint32 seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextOrder order(c.kind);
        std::vector<QString> seen;
        std::vector<qint32> seenIds;
        for (const int n : c.batches) {
            const std::vector<QString> texts = sampleTexts(n, seed++);
            const std::vector<qint32> ids =
                n == 1 ? std::vector<qint32>{order.add(texts.front(), &collator)} : order.add(texts, &collator);
            seen.insert(seen.end(), texts.begin(), texts.end());
            seenIds.insert(seenIds.end(), ids.begin(), ids.end());
            // Ids given before still name their texts, with the ranks of now.
            expectRanksFollowTheComparison(order, collator, seen, seenIds);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(TextOrder, RanksKnownBeforeAreTakenAsTheyAre)
{
    // The table's title ranks: equal texts equal ranks, ranks nobody holds left out.
    const std::vector<QString> texts{"b", "a", "c", "b", "d"};
    const std::vector<qint32> ranks{4, 0, 7, 4, 9};
    std::vector<qint32> ids;
    const TTextOrder order = TTextOrder::fromRanks(TTextOrder::Kind::Collated, texts, ranks, &ids);
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order.rankCount(), 4);
    std::vector<qint32> shown;
    for (const qint32 id : ids)
        shown.push_back(order.rank(id));
    EXPECT_EQ(shown, (std::vector<qint32>{1, 0, 2, 1, 3}));
    EXPECT_EQ(ids[0], ids[3]);
    EXPECT_EQ(order.find(QStringLiteral("c")), ids[2]);
    EXPECT_EQ(order.find(QStringLiteral("x")), -1);

    // A text added later goes between them by the comparison.
    const QCollator collator = test::germanWithoutCase();
    TTextOrder grown = order;
    const qint32 id = grown.add(QStringLiteral("bb"), &collator);
    EXPECT_EQ(grown.rank(id), 2);
    EXPECT_EQ(grown.rank(ids[2]), 3);
    EXPECT_EQ(grown.rank(ids[4]), 4);
    const qint32 upper = grown.add(QStringLiteral("B"), &collator);
    EXPECT_EQ(upper, grown.size() - 1);
    EXPECT_EQ(grown.rank(upper), grown.rank(ids[0])) << "B ranks with b (case ignored)";
}

// What ranking costs: a new text among 100,000 is placed by a binary search; many new ones
// get sort keys of their own only and are merged with the others in one pass.
TEST(TextOrder, NewTextsAmongManyCostASearchOrAMergeNotASortOfAll)
{
    const QCollator collator = test::germanWithoutCase();
    constexpr int kTexts = 100000;
    std::vector<QString> texts;
    for (int i = 0; i < kTexts; ++i)
        texts.push_back(QStringLiteral("Song %1 of the library").arg((i * 7919) % kTexts));
    TTextOrder order;
    order.add(texts, &collator);
    ASSERT_EQ(order.rankCount(), kTexts);
    const double search = std::ceil(std::log2(double(kTexts))) + 2;

    TTextOrder::Cost before = order.cost();
    order.add(QStringLiteral("Song 5000 b"), &collator);
    EXPECT_EQ(order.cost().texts - before.texts, 1);
    EXPECT_LE(order.cost().comparisons - before.comparisons, search);
    EXPECT_EQ(order.cost().sortKeys - before.sortKeys, 0);

    before = order.cost();
    order.add(QStringLiteral("Song 5000 of the library"), &collator); // known: looked up
    EXPECT_EQ(order.cost().comparisons, before.comparisons);

    std::vector<QString> some;
    for (int i = 0; i < 20; ++i)
        some.push_back(QStringLiteral("Another %1").arg(i));
    before = order.cost();
    order.add(some, &collator);
    EXPECT_LE(order.cost().comparisons - before.comparisons, 20 * search + 20 * 20);

    std::vector<QString> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(QStringLiteral("New song %1").arg(i));
    before = order.cost();
    order.add(many, &collator);
    EXPECT_EQ(order.cost().sortKeys - before.sortKeys, 20000) << "sort keys for the new texts only";
    EXPECT_LE(order.cost().comparisons - before.comparisons, kTexts + 21 + 2 * 20000) << "one merge";
}

} // namespace
