/*
 * Reads and writes objects as a tagged binary stream, driven by property descriptors rather than
 * code for each class, and stores such streams in files. Writing walks the list from allProperties
 * and appends to one byte buffer; reading takes a name, finds its descriptor and passes the value
 * to a setter, keeping unrecognised values as raw bytes for the next save. Text input is first
 * converted to the binary form, so one reader serves both. That reader holds only a view of its
 * bytes and a position, so the bytes must outlive it, and each step must consume exactly its own
 * value. Files are replaced by building the whole content, writing a temporary file and then
 * swapping it in.
 */
#include "foundation/QKPersistent.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "platform/PlainFileRead.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog {

// ---------------------------------------------------------------------------------------
// 80-bit extended codec.

std::array<quint8, 10> EncodeExtended(double value)
{
    // The result is little-endian: eight mantissa bytes, then 15 exponent bits with the sign on
    // top. Unlike a double, the mantissa stores its leading 1 explicitly. For 1.0 the exponent
    // field is 1023 - 1023 + 16383 = 0x3FFF and the mantissa 1 << 63, giving seven 00 bytes, then
    // 80 FF 3F.
    const quint64 bits = std::bit_cast<quint64>(value);
    const quint16 sign = quint16(bits >> 63);
    const int exp = int((bits >> 52) & 0x7FF);
    const quint64 frac = bits & ((quint64(1) << 52) - 1);
    quint64 mant = 0;
    quint16 e = 0;
    if (exp == 0x7FF) {
        e = 0x7FFF;
        // Infinity has just the explicit leading bit. A NaN also gets the bit below it set, so it
        // can't turn into infinity, and its payload moves up by the 11 bits the mantissa is wider.
        mant = frac == 0 ? (quint64(1) << 63) : ((quint64(3) << 62) | (frac << 11));
    } else if (exp == 0) {
        // For zero both mant and e stay 0, but the sign is still written, so -0.0 survives the
        // round trip.
        if (frac != 0) {
            // Subnormal double: normalise into the wider exponent range.
            const int top = 63 - std::countl_zero(frac); // highest set bit, 0..51
            // Shifts the highest set bit up to bit 63. The smallest subnormal has frac = 1 and top
            // = 0, which gives mant = 1 << 63 and e = -1074 + 16383 = 15309.
            mant = frac << (63 - top);
            e = quint16(top - 1074 + 16383);
        }
    } else {
        // Changes the exponent bias from 1023 to 16383 and makes the implied leading 1 explicit.
        // The 52 fraction bits fit below it, so nothing is rounded.
        e = quint16(exp - 1023 + 16383);
        mant = (quint64(1) << 63) | (frac << 11);
    }
    std::array<quint8, 10> out {};
    for (int i = 0; i < 8; ++i)
        out[i] = quint8(mant >> (8 * i));
    const quint16 se = quint16((sign << 15) | e);
    out[8] = quint8(se);
    out[9] = quint8(se >> 8);
    return out;
}

// Reverses EncodeExtended and also takes values that no double can hold: too large ones become
// infinity, too small ones are rounded to a subnormal or to zero. b must point to ten readable
// bytes.
double DecodeExtended(const quint8* b)
{
    quint64 mant = 0;
    for (int i = 0; i < 8; ++i)
        mant |= quint64(b[i]) << (8 * i);
    const quint16 se = quint16(b[8] | (b[9] << 8));
    const bool negative = se & 0x8000;
    const int e = se & 0x7FFF;
    double result;
    if (e == 0x7FFF) {
        // The shift drops the explicit leading bit, so infinity is recognised with or without it;
        // any other remaining bit means NaN.
        result = (mant << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else if (mant == 0) {
        result = 0.0;
    } else {
        // value = mantissa * 2^scale, rounded once to the nearest double, ties to even.
        const int scale = (e == 0 ? 1 : e) - 16383 - 63;
        // The mantissa need not have bit 63 set, so the true magnitude comes from the highest set
        // bit: the value lies in [2^(top + scale), 2^(top + scale + 1)).
        const int top = 63 - std::countl_zero(mant);
        // Bits below 2^-1074 (the last bit of a subnormal double) must go in the same
        // rounding as the rest: double(mant) would round to 53 bits first.
        const int drop = -1074 - scale;
        if (top + scale >= -1022 || drop <= 0) {
            // Normal range (ldexp is exact or overflows), or exact as it stands.
            result = std::ldexp(double(mant), scale);
        } else if (drop > 64) {
            result = 0.0; // below half the smallest subnormal
        } else {
            // Here drop is 1 to 64. Shifting a 64-bit value by 64 is undefined in C++, hence the
            // separate case, in which the whole mantissa is remainder.
            quint64 kept = drop == 64 ? 0 : mant >> drop;
            const quint64 rest = drop == 64 ? mant : mant & ((quint64(1) << drop) - 1);
            // Round half to even on the dropped bits. With drop = 2 and mant = 6 (binary 110),
            // kept is 1, rest is 2 and half is 2: a tie with an odd kept, so it goes up to 2.
            const quint64 half = quint64(1) << (drop - 1);
            if (rest > half || (rest == half && (kept & 1)))
                ++kept;
            result = std::ldexp(double(kept), -1074); // kept <= 2^52: exact
        }
    }
    // The sign is applied last, after rounding the magnitude, which also restores -0.0.
    return negative ? -result : result;
}

// ---------------------------------------------------------------------------------------
// Descriptors.

QList<const PropertyInfo*> PersistentClass::allProperties() const
{
    // Collects the ancestors root first, so inherited properties come before those a class adds.
    // This order is the order in the stream.
    QList<const PersistentClass*> chain;
    for (const PersistentClass* c = this; c; c = c->m_parent)
        chain.prepend(c);
    QList<const PropertyInfo*> result;
    for (const PersistentClass* c : chain) {
        for (const PropertyInfo& p : c->m_properties) {
            bool replaced = false;
            for (auto& r : result) {
                if (r->name.compare(p.name, Qt::CaseInsensitive) == 0) {
                    // A redeclared property takes over the place of the inherited one instead of
                    // being listed twice. Names are compared without regard to case, as in find.
                    r = &p;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                result.append(&p);
        }
    }
    // The pointers refer into the property lists of the class descriptors, so those lists must not
    // change while a result is in use.
    return result;
}

// Searches from this class towards the root, so a redeclaration hides the inherited property, in
// agreement with allProperties. Returns null for an unknown name.
const PropertyInfo* PersistentClass::find(QStringView propertyName) const
{
    for (const PersistentClass* c = this; c; c = c->m_parent) {
        for (const PropertyInfo& p : c->m_properties) {
            if (QStringView(p.name).compare(propertyName, Qt::CaseInsensitive) == 0)
                return &p;
        }
    }
    return nullptr;
}

bool PersistentClass::inheritsFrom(const PersistentClass& other) const
{
    // Classes are told apart by the address of their descriptor, not by name. A class counts as
    // inheriting from itself.
    for (const PersistentClass* c = this; c; c = c->m_parent) {
        if (c == &other)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// TPersistent.

const PersistentClass& TPersistent::staticClass()
{
    // A local static is built on the first call and keeps one address from then on, which
    // inheritsFrom relies on.
    static const PersistentClass cls(QStringLiteral("TPersistent"), nullptr);
    return cls;
}

// Copies property by property through the descriptors. The source must be of this object's class
// or a descendant of it; properties that only the descendant has are not copied.
void TPersistent::Assign(const TPersistent& source)
{
    if (&source == this)
        return;
    const PersistentClass& mine = persistentClass();
    if (!source.persistentClass().inheritsFrom(mine)) {
        throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(source.ClassName(), ClassName()));
    }
    // getObject takes a non-const object, so the const has to go; the source is used here just to
    // fetch the objects it holds.
    TPersistent& src = const_cast<TPersistent&>(source);
    for (const PropertyInfo* p : mine.allProperties()) {
        switch (p->kind) {
        case PropertyKind::Integer:
        case PropertyKind::Int64:
        case PropertyKind::Char:
        case PropertyKind::Enumeration:
        case PropertyKind::Boolean:
        case PropertyKind::Set:
            p->setOrdinal(*this, p->getOrdinal(source));
            break;
        case PropertyKind::Float:
            p->setFloat(*this, p->getFloat(source));
            break;
        case PropertyKind::String:
            p->setString(*this, p->getString(source));
            break;
        case PropertyKind::StringList:
            p->setStrings(*this, p->getStrings(source));
            break;
        case PropertyKind::Object:
        case PropertyKind::Collection: {
            TPersistent* from = p->getObject(src);
            TPersistent* to = p->getObject(*this);
            // Held objects are copied by content, so each owner keeps its own instance. If either
            // side holds none, or both share one, nothing is done.
            if (from && to && from != to)
                to->Assign(*from);
            break;
        }
        }
    }
    // The kept unknown values are replaced, not merged, so a later save writes those of the
    // source.
    m_unknown = source.m_unknown;
}

void TPersistent::writeExtraProperties(StreamWriter&, const QString&) const {}

bool TPersistent::readExtraProperty(const QString&, StreamReader&) { return false; }

// Stores a value exactly as it stood in the stream, tag included. A name that occurs again, in
// whatever case, replaces the earlier value, so it is written back once.
void TPersistent::keepUnknownProperty(const QString& name, const QByteArray& rawValue)
{
    for (RawProperty& r : m_unknown) {
        if (r.name.compare(name, Qt::CaseInsensitive) == 0) {
            r.value = rawValue;
            return;
        }
    }
    m_unknown.append({name, rawValue});
}

// ---------------------------------------------------------------------------------------
// Collections.

const PersistentClass& TCollectionItem::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TCollectionItem"), &TPersistent::staticClass());
    return cls;
}

// An item deleted directly takes itself out of its collection, so the list keeps no dangling
// pointer. When the collection does the deleting, it clears m_collection first and this step is
// skipped.
TCollectionItem::~TCollectionItem()
{
    if (m_collection)
        m_collection->detach(this);
}

// The index is not stored but searched for, so the cost grows with the size of the collection. An
// item outside a collection gives -1.
qint32 TCollectionItem::Index() const
{
    return m_collection ? qint32(m_collection->m_items.indexOf(const_cast<TCollectionItem*>(this))) : -1;
}

void TCollectionItem::SetIndex(qint32 value)
{
    const qint32 current = Index();
    // An item without a collection has index -1 and is left alone. A target index out of range
    // makes moveItem throw.
    if (current >= 0 && value != current)
        m_collection->moveItem(current, value);
}

// Moves the item to the end of another collection, where it gets a new id from that collection's
// counter. With null it is only detached and not deleted, so the caller then has to own it.
void TCollectionItem::SetCollection(TCollection* value)
{
    if (value == m_collection)
        return;
    if (m_collection)
        m_collection->detach(this);
    if (value) {
        m_collection = value;
        m_id = value->m_nextId++;
        value->m_items.append(this);
    }
}

const PersistentClass& TCollection::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TCollection"), &TPersistent::staticClass());
    return cls;
}

TCollection::TCollection(ItemFactory factory) : m_factory(std::move(factory)) {}

TCollection::~TCollection() { Clear(); }

static void listIndexError(qint32 index)
{
    throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// The bounds check for access by index: Delete and SetItem go through here too, so a bad index
// throws ERangeError before anything changes.
TCollectionItem* TCollection::GetItem(qint32 index) const
{
    if (index < 0 || index >= Count())
        listIndexError(index);
    return m_items[index];
}

void TCollection::SetItem(qint32 index, const TCollectionItem& value)
{
    GetItem(index)->Assign(value);
}

TCollectionItem* TCollection::Add()
{
    return Insert(Count());
}

TCollectionItem* TCollection::Insert(qint32 index)
{
    // An index equal to Count() is allowed and appends, which is how Add works.
    if (index < 0 || index > Count())
        listIndexError(index);
    // The factory must return an object made with new, as the collection later frees it with
    // delete. Link and id are set before the item enters the list.
    TCollectionItem* item = m_factory();
    item->m_collection = this;
    item->m_id = m_nextId++;
    m_items.insert(index, item);
    return item;
}

void TCollection::Delete(qint32 index)
{
    TCollectionItem* item = GetItem(index);
    m_items.removeAt(index);
    // The item is out of the list and unlinked before it is deleted; otherwise its destructor
    // would call detach on this collection again.
    item->m_collection = nullptr;
    delete item;
}

// Deletes from the end and looks at the list afresh on each turn, so it still ends properly if an
// item's destructor changes the list. m_nextId is not reset, so ids go on counting.
void TCollection::Clear()
{
    while (!m_items.isEmpty()) {
        TCollectionItem* item = m_items.takeLast();
        item->m_collection = nullptr;
        delete item;
    }
}

// A linear search by id, which, unlike the index, stays the same when items are moved. Returns
// null if there is no such item.
TCollectionItem* TCollection::FindItemID(qint32 id) const
{
    for (TCollectionItem* item : m_items) {
        if (item->m_id == id)
            return item;
    }
    return nullptr;
}

// Replaces the items by copies. They are made by this collection's own factory and get new ids;
// the ids of the source are not taken over.
void TCollection::Assign(const TPersistent& source)
{
    if (&source == this)
        return;
    // Another collection is accepted whatever its descriptor says; whether the items fit is
    // decided by the Assign of each item.
    const auto* other = dynamic_cast<const TCollection*>(&source);
    if (!other) {
        TPersistent::Assign(source); // raises the "Cannot assign" error
        return;
    }
    Clear();
    for (TCollectionItem* item : other->m_items)
        Add()->Assign(*item);
}

// Breaks the link on both sides without deleting the item.
void TCollection::detach(TCollectionItem* item)
{
    m_items.removeOne(item);
    item->m_collection = nullptr;
}

void TCollection::moveItem(qint32 from, qint32 to)
{
    if (to < 0 || to >= Count())
        listIndexError(to);
    // The value of to is the index the item has after the move: in A B C, moving 0 to 2 gives B C
    // A.
    m_items.move(from, to);
}

// ---------------------------------------------------------------------------------------
// Writer.

namespace {

// Appends the low bytes of v, lowest first: 0x1234 in two bytes is 34 12. Negative numbers arrive
// in two's complement, so -2 in one byte is FE.
void appendLE(QByteArray& out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(quint8(v >> (8 * i))));
}

} // namespace

// One length byte and then the text, cut at 255 bytes because the length has to fit. An empty text
// is a single 0 byte, which looks the same as the end of a list, so a property name must not be
// empty.
void StreamWriter::writeShortStringBytes(QByteArrayView utf8)
{
    const qsizetype n = std::min<qsizetype>(utf8.size(), 255);
    writeByte(quint8(n));
    m_data.append(utf8.data(), n);
}

void StreamWriter::writeShortString(QStringView text)
{
    writeShortStringBytes(text.toUtf8());
}

// Picks the shortest signed form that holds the value. 200 is above 127 and so becomes vaInt16
// with the bytes C8 00; 100 fits vaInt8.
void StreamWriter::writeInteger(qint64 value)
{
    if (value >= -128 && value <= 127) {
        writeValue(ValueType::vaInt8);
        appendLE(m_data, quint64(value), 1);
    } else if (value >= -32768 && value <= 32767) {
        writeValue(ValueType::vaInt16);
        appendLE(m_data, quint64(value), 2);
    } else if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
        writeValue(ValueType::vaInt32);
        appendLE(m_data, quint64(value), 4);
    } else {
        writeValue(ValueType::vaInt64);
        appendLE(m_data, quint64(value), 8);
    }
}

// Picks the shorter of UTF-8 and UTF-16. "abc" takes 3 bytes against 6 and becomes a vaString; "é"
// takes 2 against 2 and goes out as vaWString. An empty text also ends up as vaWString, with count
// 0, since 0 < 0 is false.
void StreamWriter::writeString(QStringView text)
{
    const QByteArray u = text.toUtf8();
    const qsizetype n = text.size();
    if (u.size() < 2 * n) {
        bool high = false;
        for (char c : u) {
            if (quint8(c) >= 0x80) {
                high = true;
                break;
            }
        }
        // Text beyond ASCII needs its own tag, as readString decodes vaString and vaLString as
        // Windows-1252. ASCII is the same in both encodings.
        if (high) {
            writeValue(ValueType::vaUTF8String);
            appendLE(m_data, quint64(u.size()), 4);
        } else if (u.size() > 255) {
            writeValue(ValueType::vaLString);
            appendLE(m_data, quint64(u.size()), 4);
        } else {
            writeValue(ValueType::vaString);
            writeByte(quint8(u.size()));
        }
        m_data.append(u);
    } else {
        writeValue(ValueType::vaWString);
        // The count is in UTF-16 units, not bytes; readString doubles it.
        appendLE(m_data, quint64(n), 4);
        for (QChar c : text)
            appendLE(m_data, c.unicode(), 2);
    }
}

void StreamWriter::writeFloat(double value)
{
    writeValue(ValueType::vaExtended);
    const auto bytes = EncodeExtended(value);
    m_data.append(reinterpret_cast<const char*>(bytes.data()), 10);
}

void StreamWriter::writeSingle(float value)
{
    writeValue(ValueType::vaSingle);
    appendLE(m_data, std::bit_cast<quint32>(value), 4);
}

void StreamWriter::writeDouble(double value)
{
    writeValue(ValueType::vaDouble);
    appendLE(m_data, std::bit_cast<quint64>(value), 8);
}

// The bytes are those of writeDouble; just the tag marks the value as a date, and readFloat treats
// both alike.
void StreamWriter::writeDate(double value)
{
    writeValue(ValueType::vaDate);
    appendLE(m_data, std::bit_cast<quint64>(value), 8);
}

// Takes the amount as an integer number of ten-thousandths, so 1.5 is passed as 15000. readFloat
// divides by 10000 again.
void StreamWriter::writeCurrency(qint64 rawTimes10000)
{
    writeValue(ValueType::vaCurrency);
    appendLE(m_data, quint64(rawTimes10000), 8);
}

// Four words, in any case, have tags of their own and are written as that single byte. Other
// identifiers follow the vaIdent tag as a short string.
void StreamWriter::writeIdentBytes(QByteArrayView utf8)
{
    const auto is = [&](const char* word) { return utf8.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0; };
    if (is("False"))
        writeValue(ValueType::vaFalse);
    else if (is("True"))
        writeValue(ValueType::vaTrue);
    else if (is("nil"))
        writeValue(ValueType::vaNil);
    else if (is("Null"))
        writeValue(ValueType::vaNull);
    else {
        writeValue(ValueType::vaIdent);
        writeShortStringBytes(utf8);
    }
}

void StreamWriter::writeIdent(QStringView ident)
{
    writeIdentBytes(ident.toUtf8());
}

void StreamWriter::writeBinary(QByteArrayView bytes)
{
    writeValue(ValueType::vaBinary);
    appendLE(m_data, quint64(bytes.size()), 4);
    writeRaw(bytes);
}

// The member names follow one another as short strings until an empty one, the 0 byte, ends them.
// An empty set is therefore the tag and that byte.
void StreamWriter::writeSet(const QStringList& members)
{
    writeValue(ValueType::vaSet);
    for (const QString& m : members)
        writeShortString(m);
    writeByte(0);
}

// Writes one property as name and value, or nothing if it holds its default. The reader leaves
// properties that are absent from the stream untouched, so an object must have its defaults before
// it is loaded.
void StreamWriter::writeProperty(const TPersistent& object, const PropertyInfo& info, const QString& prefix)
{
    if (info.stored && !info.stored(object))
        return;
    const QString name = prefix + info.name;
    switch (info.kind) {
    case PropertyKind::Integer:
    case PropertyKind::Int64:
    case PropertyKind::Char:
    case PropertyKind::Enumeration:
    case PropertyKind::Boolean:
    case PropertyKind::Set: {
        const qint64 v = info.getOrdinal(object);
        if (info.hasDefault && v == info.ordinalDefault)
            return;
        writeShortString(name);
        if (info.kind == PropertyKind::Integer) {
            // An Integer property may have names for certain values; the first entry that matches
            // is written as an identifier, and other values as plain numbers.
            for (const auto& [value, ident] : info.idents) {
                if (value == v) {
                    writeIdent(ident);
                    return;
                }
            }
            writeInteger(v);
        } else if (info.kind == PropertyKind::Int64) {
            writeInteger(v);
        } else if (info.kind == PropertyKind::Char) {
            const QChar c{char16_t(v)};
            writeString(QStringView(&c, 1));
        } else if (info.kind == PropertyKind::Boolean) {
            writeBoolean(v != 0);
        } else if (info.kind == PropertyKind::Enumeration) {
            if (v >= 0 && v < info.names.size())
                writeIdent(info.names[v]);
            else
                writeInteger(v);
        } else {
            QStringList members;
            // Bit i stands for names[i]: with the names a, b, c and the value 5 (binary 101) the
            // members are a and c. The limit of 64 keeps the shift within the width of the mask.
            for (int i = 0; i < info.names.size() && i < 64; ++i) {
                if (quint64(v) & (quint64(1) << i))
                    members << info.names[i];
            }
            writeSet(members);
        }
        return;
    }
    case PropertyKind::Float: {
        const double v = info.getFloat(object);
        // -0.0 compares equal to 0 and is left out as well, unless noDefault is set.
        if (!info.noDefault && v == 0)
            return;
        writeShortString(name);
        writeFloat(v);
        return;
    }
    case PropertyKind::String: {
        const QString v = info.getString(object);
        if (!info.noDefault && v.isEmpty())
            return;
        writeShortString(name);
        writeString(v);
        return;
    }
    case PropertyKind::StringList: {
        const QStringList list = info.getStrings(object);
        if (list.isEmpty())
            return;
        // The suffix is part of the format: readPropertyValue accepts a list of strings just under
        // this second name part. An empty list is not written at all.
        writeShortString(name + QStringLiteral(".Strings"));
        writeListBegin();
        for (const QString& s : list)
            writeString(s);
        writeListEnd();
        return;
    }
    case PropertyKind::Object:
    case PropertyKind::Collection: {
        TPersistent* held = info.getObject(const_cast<TPersistent&>(object));
        if (!held)
            return;
        // A held object opens no level of its own. Its properties go into the same list under
        // dotted names, so Size in a held Font becomes "Font.Size". For a collection these come
        // first, then its items under the plain name.
        writeProperties(*held, name + QLatin1Char('.'));
        if (const auto* collection = dynamic_cast<const TCollection*>(held)) {
            writeShortString(name);
            writeCollection(*collection);
        }
        return;
    }
    }
}

// Writes declared properties, then extra ones, then the kept unknown ones. It doesn't write the
// end of the list; the caller must.
void StreamWriter::writeProperties(const TPersistent& object, const QString& prefix)
{
    for (const PropertyInfo* info : object.persistentClass().allProperties())
        writeProperty(object, *info, prefix);
    object.writeExtraProperties(*this, prefix);
    for (const TPersistent::RawProperty& raw : object.unknownProperties()) {
        // Unknown names are stored relative to the object that keeps them, so the prefix is put
        // back here. The raw value still has its tag and goes out unchanged.
        writeShortString(prefix + raw.name);
        writeRaw(raw.value);
    }
}

// Layout: the tag, then for each item a list of its properties with its own end, then one more end
// for the collection. Item ids are not stored.
void StreamWriter::writeCollection(const TCollection& collection)
{
    writeValue(ValueType::vaCollection);
    for (qint32 i = 0; i < collection.Count(); ++i) {
        writeListBegin();
        writeProperties(*collection.GetItem(i));
        writeListEnd();
    }
    writeListEnd();
}

// For a collection that is the root object: its own properties first, then the items under the
// fixed name that ReadCollectionProperties looks for. The end of the list is again left to the
// caller.
void StreamWriter::writeCollectionProperties(const TCollection& collection)
{
    writeProperties(collection);
    writeShortString(u"items");
    writeCollection(collection);
}

// ---------------------------------------------------------------------------------------
// Reader.

void StreamReader::invalidFormat()
{
    throw EReadError(TextById("IDS_InvalidStreamFormat", "Invalid stream format"));
}

void StreamReader::invalidValue()
{
    throw EReadError(TextById("IDS_InvalidPropertyValue", "Invalid property value"));
}

StreamReader::DepthGuard::DepthGuard(StreamReader& r) : m_r(r)
{
    if (++m_r.m_depth > kMaxDepth) {
        // A constructor that throws leaves no object whose destructor could run, so the count is
        // taken back here. The limit turns too deeply nested input into a read error instead of
        // letting it use up the stack.
        --m_r.m_depth;
        invalidFormat();
    }
}

void StreamReader::setPosition(qsizetype pos)
{
    // The position just behind the last byte is allowed; reading there fails in readByte.
    if (pos < 0 || pos > m_data.size())
        invalidFormat();
    m_pos = pos;
}

quint8 StreamReader::readByte()
{
    if (m_pos >= m_data.size())
        invalidFormat();
    return quint8(m_data[m_pos++]);
}

// Returns a view into the input, not a copy, so it is valid only as long as the input is. The
// count is compared with the bytes left before m_pos moves, so an excessive length from the stream
// fails here.
QByteArrayView StreamReader::readBytes(qsizetype count)
{
    if (count < 0 || count > bytesLeft())
        invalidFormat();
    const QByteArrayView v = m_data.sliced(m_pos, count);
    m_pos += count;
    return v;
}

namespace {
// The counterpart of appendLE, for at most eight bytes. Going through quint8 keeps a byte such as
// FF from being sign-extended over the higher ones.
quint64 fromLE(QByteArrayView b)
{
    quint64 v = 0;
    for (qsizetype i = 0; i < b.size(); ++i)
        v |= quint64(quint8(b[i])) << (8 * i);
    return v;
}
} // namespace

ValueType StreamReader::readValue()
{
    const quint8 b = readByte();
    // Rejecting unknown tag bytes here means the callers get tags below kValueTypeCount only.
    if (b >= kValueTypeCount)
        invalidFormat();
    return ValueType(b);
}

// Looks at the next tag without consuming it, so a caller can choose a reading method that will
// read the tag itself.
ValueType StreamReader::nextValue() const
{
    if (m_pos >= m_data.size())
        invalidFormat();
    const quint8 b = quint8(m_data[m_pos]);
    if (b >= kValueTypeCount)
        invalidFormat();
    return ValueType(b);
}

// A 0 byte ends a list, and it is only looked at here; readListEnd consumes it. Running out of
// data throws rather than counting as an end, so loops over a truncated stream stop with an error.
bool StreamReader::endOfList() const
{
    if (m_pos >= m_data.size())
        invalidFormat();
    return m_data[m_pos] == 0;
}

void StreamReader::readListEnd()
{
    if (readByte() != 0)
        invalidFormat();
}

void StreamReader::checkValue(ValueType expected)
{
    if (readValue() != expected)
        invalidFormat();
}

void StreamReader::readSignature()
{
    if (readBytes(4) != QByteArrayView("TPF0"))
        invalidFormat();
}

QByteArrayView StreamReader::readShortStringBytes()
{
    const quint8 n = readByte();
    return readBytes(n);
}

QString StreamReader::readShortString()
{
    // A name is decoded character for character: QString::fromUtf8 drops a leading byte-order
    // mark, and a name made only of one would then be written back as the end of its list.
    const QByteArrayView bytes = readShortStringBytes();
    if (!bytes.startsWith(QByteArrayView("\xEF\xBB\xBF")))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// The cast to the signed type of the stored width restores the sign before widening: the byte FF
// becomes -1, not 255. On a tag that is no integer it throws, with the tag already consumed.
qint64 StreamReader::readInteger()
{
    switch (readValue()) {
    case ValueType::vaInt8:
        return qint8(readByte());
    case ValueType::vaInt16:
        return qint16(fromLE(readBytes(2)));
    case ValueType::vaInt32:
        return qint32(fromLE(readBytes(4)));
    case ValueType::vaInt64:
        return qint64(fromLE(readBytes(8)));
    default:
        invalidValue();
    }
}

QString StreamReader::readString()
{
    switch (readValue()) {
    case ValueType::vaString:
        return platform::fromWindows1252(readBytes(readByte()));
    case ValueType::vaLString:
        return platform::fromWindows1252(readBytes(qsizetype(fromLE(readBytes(4)))));
    case ValueType::vaUTF8String:
        return QString::fromUtf8(readBytes(qsizetype(fromLE(readBytes(4)))));
    case ValueType::vaWString: {
        const qint64 count = qint64(fromLE(readBytes(4)));
        // The bytes are fetched before the string is allocated, so a false count fails on the
        // length check without first claiming memory for it.
        const QByteArrayView b = readBytes(count * 2);
        QString s(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            s[i] = QChar(char16_t(quint8(b[2 * i]) | (quint8(b[2 * i + 1]) << 8)));
        return s;
    }
    default:
        invalidValue();
    }
}

// The tag is only looked at first, because the integer cases hand over to readInteger, which reads
// the tag itself. Whole numbers are accepted as floating-point values.
double StreamReader::readFloat()
{
    const ValueType t = nextValue();
    switch (t) {
    case ValueType::vaExtended: {
        readValue();
        const QByteArrayView b = readBytes(10);
        return DecodeExtended(reinterpret_cast<const quint8*>(b.data()));
    }
    case ValueType::vaDouble:
    case ValueType::vaDate:
        readValue();
        return std::bit_cast<double>(fromLE(readBytes(8)));
    case ValueType::vaSingle:
        readValue();
        return double(std::bit_cast<float>(quint32(fromLE(readBytes(4)))));
    case ValueType::vaCurrency:
        readValue();
        return double(qint64(fromLE(readBytes(8)))) / 10000.0;
    case ValueType::vaInt8:
    case ValueType::vaInt16:
    case ValueType::vaInt32:
    case ValueType::vaInt64:
        return double(readInteger());
    default:
        invalidValue();
    }
}

QStringList StreamReader::readSet()
{
    if (readValue() != ValueType::vaSet)
        invalidValue();
    QStringList members;
    for (;;) {
        const QByteArrayView m = readShortStringBytes();
        if (m.isEmpty())
            break;
        members << QString::fromUtf8(m);
    }
    return members;
}

QByteArray StreamReader::readBinary()
{
    if (readValue() != ValueType::vaBinary)
        invalidValue();
    return readBytes(qsizetype(fromLE(readBytes(4)))).toByteArray();
}

// Steps over a value whose tag has already been read, following the layout of each kind. Lengths
// are checked by readBytes, and nested lists and collections count towards the depth limit.
void StreamReader::skipValueOf(ValueType t)
{
    switch (t) {
    case ValueType::vaNull:
    case ValueType::vaFalse:
    case ValueType::vaTrue:
    case ValueType::vaNil:
        return;
    case ValueType::vaList: {
        DepthGuard guard(*this);
        while (!endOfList())
            skipValue();
        readListEnd();
        return;
    }
    case ValueType::vaInt8:
        readBytes(1);
        return;
    case ValueType::vaInt16:
        readBytes(2);
        return;
    case ValueType::vaInt32:
    case ValueType::vaSingle:
        readBytes(4);
        return;
    case ValueType::vaExtended:
        readBytes(10);
        return;
    case ValueType::vaString:
    case ValueType::vaIdent:
        readBytes(readByte());
        return;
    case ValueType::vaBinary:
    case ValueType::vaLString:
    case ValueType::vaUTF8String:
        readBytes(qsizetype(fromLE(readBytes(4))));
        return;
    case ValueType::vaWString:
        readBytes(qsizetype(fromLE(readBytes(4))) * 2);
        return;
    case ValueType::vaSet:
        // The byte just read is the length of the next member name, so the position goes back by
        // one for the short string to be read whole. A 0 ends the set.
        while (readByte() != 0) {
            --m_pos;
            readShortStringBytes();
        }
        return;
    case ValueType::vaCollection: {
        DepthGuard guard(*this);
        while (!endOfList()) {
            const ValueType n = nextValue();
            // An item may have a small integer in front of its list; readCollection accepts the
            // same three tags.
            if (n == ValueType::vaInt8 || n == ValueType::vaInt16 || n == ValueType::vaInt32)
                skipValue();
            checkValue(ValueType::vaList);
            while (!endOfList()) {
                readShortStringBytes();
                skipValue();
            }
            readListEnd();
        }
        readListEnd();
        return;
    }
    case ValueType::vaCurrency:
    case ValueType::vaDate:
    case ValueType::vaInt64:
    case ValueType::vaDouble:
        readBytes(8);
        return;
    }
    invalidFormat();
}

void StreamReader::skipValue()
{
    skipValueOf(readValue());
}

// Skipping finds the end of the value, and the bytes between are copied with the tag, ready for
// writeProperties to put them out again. Being a copy, they outlive the input.
QByteArray StreamReader::readRawValue()
{
    const qsizetype start = m_pos;
    skipValue();
    return m_data.sliced(start, m_pos - start).toByteArray();
}

namespace {
bool isIntegerTag(ValueType t)
{
    return t == ValueType::vaInt8 || t == ValueType::vaInt16 || t == ValueType::vaInt32 || t == ValueType::vaInt64;
}
bool isStringTag(ValueType t)
{
    return t == ValueType::vaString || t == ValueType::vaLString || t == ValueType::vaWString || t == ValueType::vaUTF8String;
}
bool isFloatTag(ValueType t)
{
    return t == ValueType::vaExtended || t == ValueType::vaDouble || t == ValueType::vaSingle || t == ValueType::vaDate
        || t == ValueType::vaCurrency || isIntegerTag(t);
}
} // namespace

// Reads one value into a property of a simple kind. Each branch either consumes the whole value
// and returns, or breaks with nothing consumed and leaves it to the skipValue at the end. Either
// way the reader then stands at the next name.
void StreamReader::readValueInto(TPersistent& object, const PropertyInfo& info)
{
    const ValueType t = nextValue();
    // A value that does not fit its property is skipped; the property keeps its value.
    try {
        switch (info.kind) {
        case PropertyKind::Integer:
            if (isIntegerTag(t)) {
                const qint64 v = readInteger();
                // The number has been consumed already; one outside 32 bits is dropped and the
                // property stays as it is.
                if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
                    info.setOrdinal(object, v);
                return;
            }
            if (t == ValueType::vaIdent) {
                readValue();
                const QString ident = QString::fromUtf8(readShortStringBytes());
                for (const auto& [value, name] : info.idents) {
                    // The names are those writeProperty uses. An unknown one has been read past
                    // and changes nothing.
                    if (name.compare(ident, Qt::CaseInsensitive) == 0) {
                        info.setOrdinal(object, value);
                        break;
                    }
                }
                return;
            }
            break;
        case PropertyKind::Int64:
            if (isIntegerTag(t)) {
                info.setOrdinal(object, readInteger());
                return;
            }
            break;
        case PropertyKind::Char:
            if (isStringTag(t)) {
                const QString s = readString();
                // A text of another length than one UTF-16 unit is no character and is dropped.
                if (s.size() == 1)
                    info.setOrdinal(object, s[0].unicode());
                return;
            }
            break;
        case PropertyKind::Enumeration:
            if (t == ValueType::vaIdent) {
                readValue();
                const QString ident = QString::fromUtf8(readShortStringBytes());
                for (int i = 0; i < info.names.size(); ++i) {
                    if (info.names[i].compare(ident, Qt::CaseInsensitive) == 0) {
                        info.setOrdinal(object, i);
                        break;
                    }
                }
                return;
            }
            break;
        case PropertyKind::Boolean:
            if (t == ValueType::vaFalse || t == ValueType::vaTrue) {
                readValue();
                info.setOrdinal(object, t == ValueType::vaTrue ? 1 : 0);
                return;
            }
            break;
        case PropertyKind::Set:
            if (t == ValueType::vaSet) {
                quint64 mask = 0;
                for (const QString& m : readSet()) {
                    qsizetype i = 0;
                    // Finds the bit for each name. The mask is handed over after the last member,
                    // so the property changes as a whole or not at all.
                    while (i < info.names.size() && info.names[i].compare(m, Qt::CaseInsensitive) != 0)
                        ++i;
                    if (i >= info.names.size() || i >= 64)
                        return; // a member the set does not have: the value is not taken
                    mask |= quint64(1) << i;
                }
                info.setOrdinal(object, qint64(mask));
                return;
            }
            break;
        case PropertyKind::Float:
            if (isFloatTag(t)) {
                info.setFloat(object, readFloat());
                return;
            }
            break;
        case PropertyKind::String:
            if (isStringTag(t)) {
                info.setString(object, readString());
                return;
            }
            break;
        case PropertyKind::StringList:
        case PropertyKind::Object:
        case PropertyKind::Collection:
            break;
        }
    } catch (const EReadError&) {
        // An error in the stream itself leaves the position unreliable, so it must not be
        // swallowed like the refusal of a setter. The setters run after their value has been read,
        // so going on after a refusal is possible.
        throw;
    } catch (const Exception&) {
        // A setter refused the value (an invalid name, a range): reported as handled.
        return;
    }
    skipValue();
}

// Follows a dotted name one part at a time: parts[index] is looked up in this object, and the rest
// in the object it holds. Whichever way it ends, one value has been consumed.
void StreamReader::readPropertyValue(TPersistent& object, const QString& fullName, const QStringList& parts, int index)
{
    const PersistentClass& cls = object.persistentClass();
    const PropertyInfo* info = cls.find(parts[index]);
    const bool lastPart = index == parts.size() - 1;
    if (info) {
        if (lastPart) {
            if (info->kind == PropertyKind::Collection || info->kind == PropertyKind::Object) {
                TPersistent* held = info->getObject(object);
                auto* collection = dynamic_cast<TCollection*>(held);
                // If no collection is held, or the value is of another kind, the value is skipped.
                if (collection && nextValue() == ValueType::vaCollection) {
                    readCollection(*collection);
                    return;
                }
                skipValue();
                return;
            }
            if (info->kind != PropertyKind::StringList) {
                readValueInto(object, *info);
                return;
            }
        } else if (info->kind == PropertyKind::Object || info->kind == PropertyKind::Collection) {
            // Without a held object the value can't be placed, so it falls through to the extra
            // and unknown properties below.
            if (TPersistent* held = info->getObject(object)) {
                readPropertyValue(*held, fullName, parts, index + 1);
                return;
            }
        } else if (info->kind == PropertyKind::StringList && index == parts.size() - 2
                   && parts[index + 1].compare(u"Strings", Qt::CaseInsensitive) == 0) {
            if (nextValue() != ValueType::vaList) {
                skipValue();
                return;
            }
            readValue();
            QStringList list;
            // Entries that are no strings are left out without ending the list. The strings are
            // set in one go once the list has been read to its end.
            while (!endOfList()) {
                if (isStringTag(nextValue()))
                    list << readString();
                else
                    skipValue();
            }
            readListEnd();
            info->setStrings(object, list);
            return;
        }
    }
    // The name from this level on: for A.B.C at index 1 it is "B.C". It is relative to this
    // object, and writeProperties adds the prefix again.
    const QString rest = parts.mid(index).join(QLatin1Char('.'));
    // An override that returns true must have consumed the value. One that returns false must
    // leave the position alone, as the raw value is then read from here.
    if (object.readExtraProperty(rest, *this))
        return;
    object.keepUnknownProperty(rest, readRawValue());
}

void StreamReader::readProperty(TPersistent& object)
{
    const QString name = readShortString();
    const QStringList parts = name.split(QLatin1Char('.'));
    readPropertyValue(object, name, parts, 0);
}

void StreamReader::readProperties(TPersistent& object)
{
    while (!endOfList())
        readProperty(object);
    readListEnd();
}

void StreamReader::readCollection(TCollection& collection)
{
    checkValue(ValueType::vaCollection);
    DepthGuard guard(*this);
    // Existing items are cleared only if the stream brings at least one item; an empty collection
    // in the stream leaves them in place.
    if (!endOfList())
        collection.Clear();
    while (!endOfList()) {
        // The hook runs before each item is created, so an exception thrown from it ends the
        // loading at that point.
        if (m_beforeItem)
            m_beforeItem();
        const ValueType n = nextValue();
        // The number in front of an item is read and dropped; the item gets its id from Add.
        if (n == ValueType::vaInt8 || n == ValueType::vaInt16 || n == ValueType::vaInt32)
            readInteger();
        TCollectionItem* item = collection.Add();
        checkValue(ValueType::vaList);
        while (!endOfList())
            readProperty(*item);
        readListEnd();
    }
    readListEnd();
}

// Reads the properties of a root collection up to the end of the list, but leaves that end for the
// caller, unlike readProperties.
void ReadCollectionProperties(StreamReader& reader, TCollection& value)
{
    while (!reader.endOfList()) {
        const qsizetype pos = reader.position();
        const QString name = reader.readShortString();
        if (name.compare(u"items", Qt::CaseInsensitive) == 0) {
            reader.readCollection(value);
        } else {
            // The name had to be read to recognise it, so the position goes back for readProperty
            // to read it again.
            reader.setPosition(pos);
            reader.readProperty(value);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Whole objects.

bool IsBinaryStream(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView("TPF0"));
}

QByteArray SavePersistentToBytes(const TPersistent& persistent, bool asText)
{
    StreamWriter w;
    const QString cls = persistent.ClassName();
    w.writeSignature();
    w.writeShortString(cls);
    // The object name is the class name without its first letter: TPersistent is stored as
    // "Persistent".
    w.writeShortString(QStringView(cls).mid(1));
    if (const auto* collection = dynamic_cast<const TCollection*>(&persistent))
        w.writeCollectionProperties(*collection);
    else
        w.writeProperties(persistent);
    w.writeListEnd();
    // The first end closes the properties, this one the list of child objects, which is empty.
    // ReadObjectStream expects both.
    w.writeListEnd();
    return asText ? ObjectBinaryToText(w.data()) : w.data();
}

void SavePersistentToStream(const TPersistent& persistent, QIODevice& stream, bool asText)
{
    const QByteArray bytes = SavePersistentToBytes(persistent, asText);
    if (stream.write(bytes) != bytes.size())
        throw EFileError(TextById("IDS_StreamWriteError", "Stream write error: %1").arg(stream.errorString()));
}

// Runs body on the properties of the root object and returns true if the input was binary. The
// body must stop in front of the end of the list, as both ends are read here. Whatever lacks the
// signature, even empty input, is taken as text.
bool ReadObjectStream(QByteArrayView bytes,
                      const std::function<void(StreamReader& reader, const QString& objectName)>& body,
                      const std::function<void()>& beforeItem)
{
    const bool binary = IsBinaryStream(bytes);
    // Declared outside the condition because the reader keeps only a view: the converted bytes
    // must live until the last read.
    QByteArray converted;
    if (!binary)
        converted = ObjectTextToBinary(bytes, beforeItem);
    StreamReader r(binary ? bytes : QByteArrayView(converted));
    r.setBeforeItem(beforeItem);
    r.readSignature();
    r.readShortStringBytes(); // class name
    const QString objectName = r.readShortString();
    body(r, objectName);
    r.readListEnd(); // end of the properties
    r.readListEnd(); // no child objects
    return binary;
}

bool LoadPersistentFromBytes(TPersistent& persistent, QByteArrayView bytes)
{
    return ReadObjectStream(bytes, [&persistent](StreamReader& r, const QString&) {
        if (auto* collection = dynamic_cast<TCollection*>(&persistent)) {
            ReadCollectionProperties(r, *collection);
        } else {
            while (!r.endOfList())
                r.readProperty(persistent);
        }
    });
}

bool LoadPersistentFromStream(TPersistent& persistent, QIODevice& stream)
{
    const QByteArray bytes = stream.readAll();
    return LoadPersistentFromBytes(persistent, bytes);
}

QString TemporarySaveName(const QString& fileName)
{
    // A dot counts only behind the last slash, so a dot in a folder name is not taken for an
    // extension: "/a.b/list.dat" becomes "/a.b/list", while "/a.b/list" stays whole.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return platform::ownTemporaryPath(dot > slash ? fileName.left(dot) : fileName);
}

namespace {

bool pathExists(const QByteArray& native)
{
    // lstat does not follow links, so a link that points nowhere still counts as existing.
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0;
}

} // namespace

void WriteFileThroughTemporary(const QString& fileName, const QByteArray& data, int newFileMode)
{
    // Links are resolved first, so the file behind the link is replaced and the link itself stays.
    // The temporary name is derived from the resolved path, as a rename works only within one file
    // system.
    const QString target = platform::resolveSymlinks(fileName);
    const QString temp = TemporarySaveName(target);
    QString error;
    // Refused before a temporary file is made beside the target (for a link to a device, in
    // the device's folder).
    if (!platform::isFileWritable(target, &error))
        throw EFileError(error);
    if (!platform::writeNewFileDurably(temp, data, platform::temporaryFileMode(target, newFileMode), &error))
        throw EFileError(error);
    if (!SafeReplaceFile(target, temp, QString(), &error)) {
        ::unlink(QFile::encodeName(temp).constData());
        throw EFileError(error.isEmpty() ? TextById("IDS_FileNotReplaced", "Cannot replace \"%1\"")
            .arg(fileName) : error);
    }
}

void SavePersistentToFile(const TPersistent& persistent, const QString& fileName, bool asText, int newFileMode)
{
    // The whole stream is built before any file is touched.
    WriteFileThroughTemporary(fileName, SavePersistentToBytes(persistent, asText), newFileMode);
}

QByteArray ReadFileBytes(const QString& fileName, qint64 maxBytes)
{
    QByteArray bytes;
    // The outcome decides the type of error: EReadError for a file that can't be right as it is,
    // EFileError for one that could not be read.
    const platform::PlainFileRead read = platform::readPlainFile(fileName, bytes, maxBytes);
    switch (read.result) {
    case platform::PlainFileResult::Read:
        return bytes;
    case platform::PlainFileResult::NotAPlainFile:
        throw EReadError(TextById("IDS_DataFileNotPlain", "The file \"%1\" is damaged: it is no plain file (but a pipe "
                                                          "or a device, say); it was not read.")
                             .arg(fileName));
    case platform::PlainFileResult::TooLarge:
        // The limit is shown in units of 1 << 20 bytes with its fraction, so 1572864 appears as
        // 1.5.
        throw EReadError(TextById("IDS_DataFileTooLarge", "The file \"%1\" is damaged: it is larger than any file of "
                                                          "its kind (over %2 MiB); it was not read.")
                             .arg(fileName, QString::number(double(maxBytes) / (1 << 20))));
    case platform::PlainFileResult::Failed:
        break;
    }
    throw EFileError(TextById("IDS_FileCannotOpen", "Cannot open file \"%1\". %2")
                         .arg(fileName, QString::fromLocal8Bit(std::strerror(read.error))));
}

// Reports failure in the returned message rather than by an exception, as it runs when loading has
// already gone wrong. An earlier copy under the same name is replaced.
QString KeepDamagedFileCopy(const QString& fileName, qint64 maxBytes, bool* kept)
{
    if (kept)
        *kept = false;
    const QString copy = fileName + QStringLiteral(".bad");
    try {
        // Of a plain file only, and at most as much as any such file can hold: a damaged file
        // that is a link to /dev/zero or a sparse file of gigabytes fills no disk.
        QByteArray head;
        const platform::PlainFileRead read = platform::readPlainFile(fileName, head, maxBytes, maxBytes);
        // Only these two outcomes are refused. Unlike in ReadFileBytes, TooLarge is let through,
        // and the bytes in head make up the copy.
        if (read.result == platform::PlainFileResult::NotAPlainFile)
            throw EFileError(TextById("IDS_NoPlainFile", "it is no plain file (but a pipe or a device, say)"));
        if (read.result == platform::PlainFileResult::Failed)
            throw EFileError(QString::fromLocal8Bit(std::strerror(read.error)));
        WriteFileThroughTemporary(copy, head, 0600);
        // Set after the write has succeeded, so true means the copy exists.
        if (kept)
            *kept = true;
        return TextById("IDS_DamagedFileKept", "The damaged file is kept as \"%1\".").arg(copy);
    } catch (const Exception& e) {
        return TextById("IDS_DamagedFileNotKept", "The damaged file could not be kept as \"%1\": %2")
            .arg(copy, e.message());
    }
}

bool LoadPersistentFromFile(TPersistent& persistent, const QString& fileName, qint64 maxBytes)
{
    const QByteArray bytes = ReadFileBytes(fileName, maxBytes);
    try {
        return LoadPersistentFromBytes(persistent, bytes);
    } catch (const EParserError& e) {
        // Adds the file name without its folder on a second line, since the parser sees bytes and
        // can't name their source. Other errors pass unchanged.
        throw EParserError(e.message() + QStringLiteral("\r\n") + QFileInfo(fileName).fileName());
    }
}

// Puts replacement in the place of target, keeping the old contents under backup if that is not
// empty. On success the replacement's own name is gone; on failure it is left for the caller to
// remove, as WriteFileThroughTemporary does.
bool SafeReplaceFile(const QString& target, const QString& replacement, const QString& backup, QString* error)
{
    const QByteArray t = QFile::encodeName(target);
    // Without an old file there is nothing to back up.
    if (!pathExists(t))
        return platform::replaceFileAtomically(target, replacement, error);
    // Refused before a backup is made (replaceFileAtomically refuses it as well).
    if (!platform::isFileWritable(target, error))
        return false;
    if (!backup.isEmpty()) {
        // Keep the old contents under the backup name without the target ever missing.
        const QByteArray b = QFile::encodeName(backup);
        ::unlink(b.constData());
        // A hard link gives the old contents a second name without moving them; the copy serves
        // file systems that refuse links. Neither overwrites an existing file, so an old backup
        // has to be removed first.
        if (::link(t.constData(), b.constData()) != 0 && !QFile::copy(target, backup)) {
            if (error)
                *error = TextById("IDS_BackupCannotCreate", "Cannot create the backup \"%1\"").arg(backup);
            return false;
        }
    }
    // Cleared beforehand so that a leftover value is not taken for the reason of this failure, and
    // saved right after the call before anything else can change it.
    errno = 0;
    if (platform::replaceFileAtomically(target, replacement, error))
        return true;
    const int err = errno;
    // Target busy, another file system, or a program that is running: for these, moving the old
    // file aside may still work. If that fails too, error keeps what the first attempt reported.
    if (err == EBUSY || err == EXDEV || err == ETXTBSY) {
        ReplaceFileError code = ReplaceFileError::None;
        if (ReplaceFileManually(target, replacement, backup, &code))
            return true;
    }
    return false;
}

// Replaces in two renames: target aside, then replacement into its place. In between the target is
// missing for a moment, which is why SafeReplaceFile tries the atomic way first.
bool ReplaceFileManually(const QString& target, const QString& replacement, const QString& backup, ReplaceFileError* code)
{
    const auto fail = [code](ReplaceFileError e) {
        if (code)
            *code = e;
        return false;
    };
    const QByteArray t = QFile::encodeName(target);
    const QByteArray r = QFile::encodeName(replacement);
    struct stat st {};
    // The result is needed beyond this check: mode and owner of the old file are given to the
    // replacement further down.
    if (::stat(t.constData(), &st) != 0)
        return fail(ReplaceFileError::FileNotFound);
    if (!platform::isFileWritable(target))
        return fail(ReplaceFileError::AccessDenied);

    // Move the target aside first, so that it can be put back when the replacement fails.
    QByteArray aside;
    if (!backup.isEmpty()) {
        aside = QFile::encodeName(backup);
        ::unlink(aside.constData());
        if (::rename(t.constData(), aside.constData()) != 0)
            return fail(ReplaceFileError::AccessDenied);
    } else {
        const QFileInfo info(target);
        // A hidden name in the same folder, so that the rename stays within one file system. The
        // random suffix avoids clashes: "x.dat" becomes something like ".x.dat.old-1f3a".
        aside = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".old-")
                                  + QString::number(QRandomGenerator::system()->generate(), 16));
        if (::rename(t.constData(), aside.constData()) != 0)
            return fail(ReplaceFileError::UnableToRemoveReplaced);
    }
    ::chmod(r.constData(), st.st_mode & 07777);
    if (::chown(r.constData(), st.st_uid, st.st_gid) != 0) {
        // Only root may give a file away; the replacement stays ours.
    }
    // If this fails, the old file is renamed back before the error is reported, so the target
    // exists under its name again.
    if (::rename(r.constData(), t.constData()) != 0) {
        ::rename(aside.constData(), t.constData());
        return fail(ReplaceFileError::UnableToMoveReplacement);
    }
    // Without a backup name the file moved aside was only a safeguard and is removed now that the
    // replacement is in place.
    if (backup.isEmpty())
        ::unlink(aside.constData());
    platform::syncFileAndFolder(target);
    if (code)
        *code = ReplaceFileError::None;
    return true;
}

} // namespace tunelog
