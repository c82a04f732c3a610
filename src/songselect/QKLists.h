#pragma once
// The owned collection of component streams made type-safe for one item class, with an
// in-place quicksort over a comparer. The SongSelect client's result and item lists are
// instances of it.
//
// The collection owns its items (freeing or clearing it frees them; deleting an item removes
// it from the collection); items keep their identity number and position. Element access
// outside 0 .. Count - 1 fails with ERangeError "List index out of bounds (N)". The sort is
// not stable and is meant for small collections (a few hundred items): every exchange moves
// items inside the list.
//
// It lives in its own namespace because the platform collection it refines is also called
// TCollection. An item class that SetItem copies has an Assign of its own (AssignSource).
#include <functional>

#include "foundation/Exceptions.h"
#include "foundation/QKPersistent.h"

namespace tunelog::qklists {

template <class T>
class TCollection : public ::tunelog::TCollection {
    static_assert(std::is_base_of_v<TCollectionItem, T>, "items must derive from TCollectionItem");

public:
    // Negative, zero or positive for less, equal and greater.
    using Comparer = std::function<int(const T& left, const T& right)>;

    TCollection() : ::tunelog::TCollection(itemClass<T>()) {}

    T* GetItem(qint32 index) const { return static_cast<T*>(::tunelog::TCollection::GetItem(index)); }
    T* operator[](qint32 index) const { return GetItem(index); }
    // Copies `value` into the item at `index`.
    void SetItem(qint32 index, const T& value) { ::tunelog::TCollection::SetItem(index, value); }
    T* Add() { return static_cast<T*>(::tunelog::TCollection::Add()); }
    T* Insert(qint32 index) { return static_cast<T*>(::tunelog::TCollection::Insert(index)); }
    T* FindItemID(qint32 id) const { return static_cast<T*>(::tunelog::TCollection::FindItemID(id)); }
    // The item at Count - 1; nullptr when the collection is empty.
    T* Last() const { return Count() > 0 ? GetItem(Count() - 1) : nullptr; }

    // Sorts the items in place; with fewer than two items the comparer is never called.
    void Sort(const Comparer& comparer)
    {
        if (Count() > 1)
            QuickSortItems(comparer, 0, Count() - 1);
    }

private:
    // Swaps the items at the two positions; all other items stay where they were.
    void Exchange(qint32 index1, qint32 index2)
    {
        if (index2 < index1)
            std::swap(index1, index2);
        if (index1 == index2)
            return;
        T* a = GetItem(index1);
        T* b = GetItem(index2);
        a->SetIndex(index2); // b moves to index2 - 1
        b->SetIndex(index1);
    }

    // Hoare partition around the middle item; recursion on the left part, a loop on the right.
    void QuickSortItems(const Comparer& comparer, qint32 l, qint32 r)
    {
        qint32 i = l;
        do {
            i = l;
            qint32 j = r;
            qint32 p = l + (r - l) / 2;
            do {
                while (comparer(*GetItem(i), *GetItem(p)) < 0)
                    ++i;
                while (comparer(*GetItem(j), *GetItem(p)) > 0)
                    --j;
                if (i <= j) {
                    Exchange(i, j);
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (l < j)
                QuickSortItems(comparer, l, j);
            l = i;
        } while (i < r);
    }
};

// For an item class's Assign: `source` as an item of the class of `target`. A source of
// another class fails with the platform's assign error (EConvertError "Cannot assign a X to
// a Y"), so copying never reports success for nothing done.
template <class T>
const T& AssignSource(T& target, const TPersistent& source)
{
    if (const auto* same = dynamic_cast<const T*>(&source))
        return *same;
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(source.ClassName(), target.ClassName()));
}

} // namespace tunelog::qklists
