/*
 * Pop takes its result from the virtual DoPeek before it removes the last item, so overriding
 * DoPeek also changes what Pop returns.
 */
#include "foundation/DClasses.h"

namespace tunelog {

qint32 TIntStack::DoPeek()
{
    return FList.isEmpty() ? 0 : FList.last();
}

qint32 TIntStack::DoPop()
{
    const qint32 item = DoPeek();
    // QList::removeLast needs a non-empty list.
    if (!FList.isEmpty())
        FList.removeLast();
    return item;
}

void TIntStack::DoPush(qint32 item)
{
    FList.append(item);
}

QString TStringStack::DoPeek()
{
    return FList.isEmpty() ? QString() : FList.last();
}

QString TStringStack::DoPop()
{
    const QString item = DoPeek();
    if (!FList.isEmpty())
        FList.removeLast();
    return item;
}

void TStringStack::DoPush(const QString& item)
{
    FList.append(item);
}

} // namespace tunelog
