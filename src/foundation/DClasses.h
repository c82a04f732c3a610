#pragma once
// Small containers: a list of integers and two stacks whose top is the last list item.
// Popping or peeking an empty stack is not an error: it gives 0 or the empty string.
#include <QList>
#include <QString>
#include <QStringList>

namespace tunelog {

using TIntList = QList<qint32>;

class TIntStack {
public:
    TIntStack() = default;
    virtual ~TIntStack() = default;
    TIntStack(const TIntStack&) = delete;
    TIntStack& operator=(const TIntStack&) = delete;

    qint32 Push(qint32 item) { DoPush(item); return item; }
    qint32 Pop() { return DoPop(); }
    qint32 Peek() { return DoPeek(); }
    qint32 Count() const { return qint32(FList.size()); }
    bool AtLeast(qint32 count) const { return Count() >= count; }
    void Clear() { FList.clear(); }

protected:
    virtual qint32 DoPeek();
    virtual qint32 DoPop();
    virtual void DoPush(qint32 item);

    TIntList FList;
};

class TStringStack {
public:
    TStringStack() = default;
    virtual ~TStringStack() = default;
    TStringStack(const TStringStack&) = delete;
    TStringStack& operator=(const TStringStack&) = delete;

    QString Push(const QString& item) { DoPush(item); return item; }
    QString Pop() { return DoPop(); }
    QString Peek() { return DoPeek(); }
    qint32 Count() const { return qint32(FList.size()); }
    bool AtLeast(qint32 count) const { return Count() >= count; }
    void Clear() { FList.clear(); }

protected:
    virtual QString DoPeek();
    virtual QString DoPop();
    virtual void DoPush(const QString& item);

    QStringList FList;
};

} // namespace tunelog
