#pragma once
// The order of the texts a grid column has shown.
//
// Each distinct text gets a number once, its id, and each id a rank: ranks follow the column's
// comparison, and texts it holds equal share one. Rows are then ordered by the ranks of their
// texts' ids, comparing numbers only. The ids outlive the rows: after a scan, or for the songs
// of the schedule, a row's text finds its id by being looked up, and only texts never seen
// before are compared with the others (a binary search among the ranked texts for a few, one
// sort of them and a merge for many). A new text between two ranks moves the ranks after it
// up by one, and leaves every id as it was.
//
// Two comparisons: Collated (a collator's order; many texts are sorted by their sort keys) and
// Natural (StrCmpLogical). An order is made and used by one thread at a time; it may be made on
// a worker thread and then handed over. The collator passed in is used only during the call.
// Ranking stops with TextOrderStopped when `stop` becomes true (checked every few thousand
// steps); the order is then to be dropped.
#include <QCollator>
#include <QHash>
#include <QString>

#include <atomic>
#include <vector>

namespace tunelog {

struct TextOrderStopped {};

class TTextOrder {
public:
    enum class Kind { Collated, Natural };

    explicit TTextOrder(Kind kind = Kind::Collated) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    // Distinct texts held, and the number of ranks they take.
    qint32 size() const { return qint32(m_texts.size()); }
    qint32 rankCount() const { return qint32(m_idOfRank.size()); }

    // The id of a text held, -1 for a text never added.
    qint32 find(const QString& text) const { return m_ids.value(text, -1); }
    // The ids of `texts` (in their order), adding and ranking the new ones. `collator` orders
    // Collated texts (unused for Natural ones).
    std::vector<qint32> add(const std::vector<QString>& texts, const QCollator* collator,
                            const std::atomic<bool>* stop = nullptr);
    qint32 add(const QString& text, const QCollator* collator);
    // The order of texts whose ranks are known already (equal texts, equal ranks; the ranks
    // dense from 0, as the song table ranks its title keys): their ids, nothing compared.
    static TTextOrder fromRanks(Kind kind, const std::vector<QString>& texts, const std::vector<qint32>& ranks,
                                std::vector<qint32>* ids, const std::atomic<bool>* stop = nullptr);

    qint32 rank(qint32 id) const { return m_rankOfId[size_t(id)]; }
    const QString& text(qint32 id) const { return m_texts[size_t(id)]; }
    // Whether the text holds nothing but blanks (known without reading it again).
    bool blank(qint32 id) const { return m_blank[size_t(id)] != 0; }
    // The ranks of all ids, by id.
    const std::vector<qint32>& ranks() const { return m_rankOfId; }

    // Compares two texts the way the order ranks them (<0, 0, >0).
    int compare(const QString& a, const QString& b, const QCollator* collator) const;

    // What ranking has cost so far: texts ranked, comparisons of two texts, sort keys made.
    struct Cost {
        qint64 texts = 0;
        qint64 comparisons = 0;
        qint64 sortKeys = 0;
    };
    const Cost& cost() const { return m_cost; }

private:
    // Ranks the ids from m_rankOfId.size() on (added, not ranked yet).
    void rankNew(const QCollator* collator, const std::atomic<bool>* stop);
    // A text not held yet gets the next id.
    qint32 newId(const QString& text);

    Kind m_kind;
    Cost m_cost;
    std::vector<QString> m_texts;     // by id
    std::vector<char> m_blank;        // by id
    std::vector<qint32> m_rankOfId;   // by id
    std::vector<qint32> m_idOfRank;   // one id of each rank
    QHash<QString, qint32> m_ids;     // text -> id
};

} // namespace tunelog
