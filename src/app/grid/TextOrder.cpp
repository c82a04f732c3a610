/*
 * Numbers distinct texts in the order they arrive and places them into a dense ranking in one
 * batch per call. The add calls look each text up, append unknown ones through newId, and leave
 * the ranking to rankNew, which takes the ids between the length of m_rankOfId and that of m_texts
 * as its work. rankNew sorts those texts, groups equal ones into classes, finds where each class
 * belongs among the old ranks, and then renumbers. fromRanks fills the same tables from ranks
 * supplied by the caller and compares no texts. A stop leaves by exception, with texts already
 * added but not yet ranked.
 */
#include "app/grid/TextOrder.h"

#include "foundation/DImports.h"
#include "foundation/ParallelFor.h"
#include "foundation/StopCheck.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace tunelog {

namespace {

using StopCheck = StopCheckOf<TextOrderStopped>;

// Below this many texts a sort compares the texts themselves; above it, their sort keys.
constexpr size_t kKeysFrom = 48;
// From this many texts on, their keys are made and sorted by several threads at once.
constexpr size_t kSideBySideFrom = 16384;
constexpr int kSideBySideGrain = 4096;

bool isBlank(const QString& text)
{
    // An empty text counts as blank too, as all_of is true for an empty range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// The id is the text's index in m_texts and m_blank. No rank is stored here, so the caller must
// add one before rank() may be asked for this id.
qint32 TTextOrder::newId(const QString& text)
{
    const qint32 id = qint32(m_texts.size());
    m_ids.insert(text, id);
    m_texts.push_back(text);
    m_blank.push_back(isBlank(text) ? 1 : 0);
    return id;
}

// The collator is dereferenced for Collated orders only, so Natural ones may pass null. The result
// is brought to -1, 0 or 1.
int TTextOrder::compare(const QString& a, const QString& b, const QCollator* collator) const
{
    if (m_kind == Kind::Natural)
        return StrCmpLogical(a, b);
    const int c = collator->compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

qint32 TTextOrder::add(const QString& text, const QCollator* collator)
{
    // A text already held returns here without building a vector or touching the collator.
    const qint32 id = find(text);
    if (id >= 0)
        return id;
    return add(std::vector<QString>{text}, collator).front();
}

std::vector<qint32> TTextOrder::add(const std::vector<QString>& texts, const QCollator* collator,
                                    const std::atomic<bool>* stop)
{
    StopCheck check(stop);
    std::vector<qint32> ids(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        check();
        const auto it = m_ids.constFind(texts[i]);
        // newId enters the text in m_ids at once, so a repeat later in the same batch finds that
        // id and each distinct text is ranked once.
        ids[i] = it == m_ids.cend() ? newId(texts[i]) : *it;
    }
    rankNew(collator, stop);
    return ids;
}

TTextOrder TTextOrder::fromRanks(Kind kind, const std::vector<QString>& texts, const std::vector<qint32>& ranks,
                                 std::vector<qint32>* ids, const std::atomic<bool>* stop)
{
    StopCheck check(stop);
    TTextOrder order(kind);
    ids->assign(texts.size(), 0);
    qint32 top = -1;
    for (size_t i = 0; i < texts.size(); ++i) {
        check();
        const auto it = order.m_ids.constFind(texts[i]);
        // A repeated text keeps the rank of its first occurrence; the rank given with the repeat
        // is not read.
        if (it != order.m_ids.cend()) {
            (*ids)[i] = *it;
            continue;
        }
        (*ids)[i] = order.newId(texts[i]);
        order.m_rankOfId.push_back(ranks[i]);
        top = std::max(top, ranks[i]);
    }
    // Ranks nobody holds are left out, so that ranks stay dense.
    std::vector<qint32> firstOfRank(size_t(top + 1), -1);
    for (qint32 id = 0; id < order.size(); ++id)
        if (firstOfRank[size_t(order.m_rankOfId[size_t(id)])] < 0)
            firstOfRank[size_t(order.m_rankOfId[size_t(id)])] = id;
    std::vector<qint32> dense(firstOfRank.size(), 0);
    for (size_t r = 0; r < firstOfRank.size(); ++r) {
        // Taken before the push, this is the number of held ranks below r. With held ranks 0 and
        // 2, dense becomes 0, 1, 1, so rank 2 turns into 1.
        dense[r] = order.rankCount();
        if (firstOfRank[r] >= 0)
            order.m_idOfRank.push_back(firstOfRank[r]);
    }
    for (qint32& rank : order.m_rankOfId)
        rank = dense[size_t(rank)];
    return order;
}

void TTextOrder::rankNew(const QCollator* collator, const std::atomic<bool>* stop)
{
    const size_t ranked = m_rankOfId.size();
    if (ranked == m_texts.size())
        return;
    StopCheck check(stop);
    m_cost.texts += qint64(m_texts.size() - ranked);
    const auto compareTexts = [&](const QString& a, const QString& b) {
        ++m_cost.comparisons;
        return compare(a, b, collator);
    };

    // The new texts in order, equal ones next to each other.
    std::vector<qint32> fresh(m_texts.size() - ranked);
    std::iota(fresh.begin(), fresh.end(), qint32(ranked));
    std::vector<int> sign(fresh.size(), 0); // between a fresh text and the one before it: 0 equal
    if (m_kind == Kind::Collated && fresh.size() >= kKeysFrom) {
        std::vector<QCollatorSortKey> keys;
        // Holds positions in `fresh`, not ids, because the keys are indexed by position.
        std::vector<qint32> byKey(fresh.size());
        std::iota(byKey.begin(), byKey.end(), 0);
        if (fresh.size() < kSideBySideFrom) {
            keys.reserve(fresh.size());
            for (const qint32 id : fresh) {
                check();
                keys.push_back(collator->sortKey(m_texts[size_t(id)]));
            }
            std::sort(byKey.begin(), byKey.end(), [&](qint32 a, qint32 b) {
                check();
                return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
            });
        } else {
            // Each thread makes the keys with a collator of its own (one collator serves one
            // thread); the stop flag is looked at once a run.
            keys.assign(fresh.size(), collator->sortKey(QString()));
            // The settings are read before the runs start, so that no run touches the caller's
            // collator.
            const QLocale locale = collator->locale();
            const Qt::CaseSensitivity caseSensitivity = collator->caseSensitivity();
            const bool numeric = collator->numericMode(), punctuation = collator->ignorePunctuation();
            std::atomic<bool> stopped{false};
            ParallelFor(int(fresh.size()), kSideBySideGrain, [&](int begin, int end) {
                if (stopped.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed))) {
                    // A run only notes the stop and returns; the exception is thrown after
                    // ParallelFor, on the calling thread.
                    stopped = true;
                    return;
                }
                QCollator own(locale);
                own.setCaseSensitivity(caseSensitivity);
                own.setNumericMode(numeric);
                own.setIgnorePunctuation(punctuation);
                // `keys` already has its full length, so a run just assigns its own slots and the
                // vector never reallocates under the others.
                for (int i = begin; i < end; ++i)
                    keys[size_t(i)] = own.sortKey(m_texts[size_t(fresh[size_t(i)])]);
            });
            // This must come before the sort: skipped runs have left placeholder keys behind.
            if (stopped)
                throw TextOrderStopped{};
            ParallelSort(byKey, kSideBySideGrain * 4,
                         [&keys](qint32 a, qint32 b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
            // The parallel sort's comparison does not look at the flag, so a stop raised meanwhile
            // is noticed here.
            if (stop && stop->load())
                throw TextOrderStopped{};
        }
        m_cost.sortKeys += qint64(keys.size());
        for (size_t i = 1; i < byKey.size(); ++i)
            sign[i] = keys[size_t(byKey[i - 1])].compare(keys[size_t(byKey[i])]) != 0;
        // The fresh ids are consecutive from `ranked`, so adding it turns a position into an id:
        // with 10 texts ranked before, position 3 is id 13.
        for (size_t i = 0; i < byKey.size(); ++i)
            byKey[i] += qint32(ranked);
        fresh = std::move(byKey);
    } else {
        std::sort(fresh.begin(), fresh.end(), [&](qint32 a, qint32 b) {
            check();
            return compareTexts(m_texts[size_t(a)], m_texts[size_t(b)]) < 0;
        });
        for (size_t i = 1; i < fresh.size(); ++i)
            sign[i] = compareTexts(m_texts[size_t(fresh[i - 1])], m_texts[size_t(fresh[i])]) != 0;
    }

    // Each class of equal new texts: where it goes among the ranks there are (the first rank
    // not before it) and whether it equals that rank's texts. The classes come in order, so
    // each search starts where the one before ended: a merge when there are many.
    struct Class {
        size_t first; // in `fresh`
        qint32 at;    // among the old ranks
        bool equal;
    };
    std::vector<Class> classes;
    for (size_t i = 0; i < fresh.size(); ++i)
        if (i == 0 || sign[i])
            classes.push_back({i, 0, false});
    const qint32 old = rankCount();
    // Estimated comparisons of a binary search per class, against one walk over both lists. With
    // 1000 old ranks, 3 classes cost about 33 steps against 1003 and are searched; 200 cost about
    // 2193 against 1200 and are merged.
    const double searchSteps = double(classes.size()) * (std::log2(double(old) + 1) + 1);
    const bool merge = searchSteps > double(old) + double(classes.size());
    qint32 lo = 0;
    for (Class& c : classes) {
        const QString& text = m_texts[size_t(fresh[c.first])];
        const auto before = [&](qint32 rank) {
            check();
            return compareTexts(m_texts[size_t(m_idOfRank[size_t(rank)])], text) < 0;
        };
        if (merge) {
            while (lo < old && before(lo))
                ++lo;
        } else {
            qint32 hi = old;
            while (lo < hi) {
                const qint32 mid = lo + (hi - lo) / 2;
                if (before(mid))
                    lo = mid + 1;
                else
                    hi = mid;
            }
        }
        c.at = lo;
        // A class behind the last old rank has lo == old and no rank to be compared with.
        c.equal = lo < old && compareTexts(m_texts[size_t(m_idOfRank[size_t(lo)])], text) == 0;
    }

    // New ranks: an old rank moves up by the new classes placed at or before it.
    std::vector<qint32> moved(size_t(old), 0);
    std::vector<qint32> idOfRank;
    idOfRank.reserve(size_t(old) + classes.size());
    std::vector<qint32> rankOfClass(classes.size(), 0);
    size_t next = 0;
    // Runs up to and including `old`, so that classes behind the last rank are placed too. Old
    // texts A, C, E and new B, C2 (equal to C), F: B gets rank 1, C moves to 2, E to 3, and F gets
    // 4.
    for (qint32 r = 0; r <= old; ++r) {
        for (; next < classes.size() && classes[next].at == r; ++next) {
            if (classes[next].equal)
                continue;
            rankOfClass[next] = qint32(idOfRank.size());
            idOfRank.push_back(fresh[classes[next].first]);
        }
        if (r < old) {
            moved[size_t(r)] = qint32(idOfRank.size());
            idOfRank.push_back(m_idOfRank[size_t(r)]);
        }
    }
    // Equal classes wait until now because moved[r] is set only after the classes at r have been
    // passed. C2 above takes moved[1], which is 2.
    for (size_t c = 0; c < classes.size(); ++c)
        if (classes[c].equal)
            rankOfClass[c] = moved[size_t(classes[c].at)];
    // No check for a stop follows from here on, so the old ranks are never left half moved. If
    // every class equalled an old rank, nothing has shifted and the loop is skipped.
    if (idOfRank.size() != size_t(old))
        for (size_t id = 0; id < ranked; ++id)
            m_rankOfId[id] = moved[size_t(m_rankOfId[id])];
    // Brings the ranks level with the texts again, which is how the next call knows that nothing
    // is waiting.
    m_rankOfId.resize(m_texts.size());
    for (size_t c = 0; c < classes.size(); ++c) {
        const size_t end = c + 1 < classes.size() ? classes[c + 1].first : fresh.size();
        for (size_t i = classes[c].first; i < end; ++i)
            m_rankOfId[size_t(fresh[i])] = rankOfClass[c];
    }
    m_idOfRank = std::move(idOfRank);
}

} // namespace tunelog
