#pragma once
// Component streams: persistent objects with declared ("published") properties, the typed
// collection base, the tagged binary form and the indented text form of a stream, and the
// routines that save and load objects through streams and files.
//
// Declaring a persistable class
// -----------------------------
//   // header
//   class TFormPositionItem : public TCollectionItem {
//       TUNELOG_PERSISTENT(TFormPositionItem)          // first in the body; leaves access public
//   public:
//       QString FFormName;
//       qint32 FLeft = 0;
//       int FWindowState = 0;                           // any integer or C++ enum member
//       bool FVisible = false;
//   };
//
//   // source
//   const PersistentClass& TFormPositionItem::staticClass()
//   {
//       static const PersistentClass cls =
//           ClassBuilder<TFormPositionItem>("TFormPositionItem", &TCollectionItem::staticClass())
//               .property("FormName", &TFormPositionItem::FFormName)
//               .property("Left", &TFormPositionItem::left, &TFormPositionItem::setLeft) // accessors work too
//               .enumeration("WindowState", &TFormPositionItem::FWindowState,
//                            {"wsNormal", "wsMinimized", "wsMaximized"})
//               .property("Visible", &TFormPositionItem::FVisible).defaultValue(true)
//               .build();
//       return cls;
//   }
//
// The kind of a property follows from the member's (or getter's) type: qint32 = Integer,
// qint64 = Int64, bool = Boolean, double/float = floating point, QString = string, QChar =
// character, QStringList = string list ("Name.Strings"), a TCollection-derived member (or a
// getter returning a pointer/reference to one) = collection, another TPersistent = sub-object
// written in place with dotted names. Enumerations and sets need their value names:
// enumeration(...), set(...) (a set is a bit mask, bit i = member i).
// Default rules: integer, Boolean, enumeration, set and character properties are always
// written unless .defaultValue(v) is given (then omitted while equal); float properties are
// omitted while 0 and strings while empty unless .noDefault(). .stored(pred) / .notStored()
// attach a stored condition. Declaring a name again in a derived class replaces the inherited
// declaration in place (e.g. to mark it not stored).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <type_traits>

#include "foundation/Exceptions.h"

class QIODevice;

namespace tunelog {

class TPersistent;
class TCollection;
class TCollectionItem;
class StreamWriter;
class StreamReader;

// ---------------------------------------------------------------------------------------
// Value tags of the binary form.
enum class ValueType : quint8 {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
    vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
    vaCollection = 14, vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19,
    vaUTF8String = 20, vaDouble = 21,
};
constexpr int kValueTypeCount = 22;

// 80-bit extended precision (1 sign bit, 15 exponent bits biased by 16383, 64 mantissa bits
// with an explicit integer bit), little-endian, converted from and to double.
std::array<quint8, 10> EncodeExtended(double value);
double DecodeExtended(const quint8* bytes);

// ---------------------------------------------------------------------------------------
// Property descriptors.
enum class PropertyKind { Integer, Int64, Char, Enumeration, Boolean, Set, Float, String, StringList, Object, Collection };

struct PropertyInfo {
    QString name;
    PropertyKind kind = PropertyKind::Integer;
    // Ordinal kinds (Integer, Int64, Char, Enumeration, Boolean, Set).
    std::function<qint64(const TPersistent&)> getOrdinal;
    std::function<void(TPersistent&, qint64)> setOrdinal;
    std::function<double(const TPersistent&)> getFloat;
    std::function<void(TPersistent&, double)> setFloat;
    std::function<QString(const TPersistent&)> getString;
    std::function<void(TPersistent&, const QString&)> setString;
    std::function<QStringList(const TPersistent&)> getStrings;
    std::function<void(TPersistent&, const QStringList&)> setStrings;
    // Object and Collection kinds: the held object (nullptr = nil, not written).
    std::function<TPersistent*(TPersistent&)> getObject;
    std::function<bool(const TPersistent&)> stored; // empty = always stored
    bool hasDefault = false;   // ordinal kinds: a default was declared
    qint64 ordinalDefault = 0;
    bool noDefault = false;    // float and string kinds: written even when 0 / empty
    QStringList names;         // enumeration values, set members
    QList<std::pair<qint32, QString>> idents; // Integer: value names written as identifiers
};

class PersistentClass {
public:
    PersistentClass() = default;
    PersistentClass(QString name, const PersistentClass* parent) : m_name(std::move(name)), m_parent(parent) {}
    // The class name as it appears in streams ("TIniPXT").
    const QString& name() const { return m_name; }
    const PersistentClass* parent() const { return m_parent; }
    const QList<PropertyInfo>& ownProperties() const { return m_properties; }
    // Every property, inherited ones first, each in declared order; a re-declaration in a
    // derived class takes the inherited one's place.
    QList<const PropertyInfo*> allProperties() const;
    // Case-insensitive look-up over the whole chain (the most derived declaration wins).
    const PropertyInfo* find(QStringView propertyName) const;
    bool inheritsFrom(const PersistentClass& other) const;

private:
    template <class> friend class ClassBuilder;
    QList<PropertyInfo> m_properties;
    QString m_name;
    const PersistentClass* m_parent = nullptr;
};

namespace detail {
template <class X> struct IsQStringList : std::is_same<std::remove_cvref_t<X>, QStringList> {};
template <class R> using Bare = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<R>>>;
template <class R> TPersistent* objectPointer(R&& r)
{
    if constexpr (std::is_pointer_v<std::remove_cvref_t<R>>)
        return const_cast<Bare<R>*>(r);
    else
        return const_cast<Bare<R>*>(&r);
}
} // namespace detail

template <class T>
class ClassBuilder {
public:
    ClassBuilder(const QString& streamName, const PersistentClass* parent) : m_class(streamName, parent) {}

    // A data member.
    template <class C, class M>
    ClassBuilder& property(const QString& name, M C::*field)
    {
        static_assert(std::is_base_of_v<C, T>);
        if constexpr (std::is_base_of_v<TPersistent, M>) {
            return addObject(name, [field](TPersistent& o) -> TPersistent* { return &(static_cast<T&>(o).*field); },
                             std::is_base_of_v<TCollection, M>);
        } else {
            return addValue<M>(name, [field](const T& o) -> M { return o.*field; },
                               [field](T& o, const M& v) { o.*field = v; });
        }
    }

    // A getter (const member function or callable taking const T&) and a setter (member
    // function taking the value, or callable taking T& and the value).
    template <class G, class S>
    ClassBuilder& property(const QString& name, G getter, S setter)
    {
        using R = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        return addValue<R>(name, [getter](const T& o) -> R { return std::invoke(getter, o); },
                           [setter](T& o, const R& v) { std::invoke(setter, o, v); });
    }

    // A held object or collection reached through a getter returning a pointer or reference.
    template <class G>
    ClassBuilder& object(const QString& name, G getter)
    {
        using R = std::invoke_result_t<G, T&>;
        constexpr bool isCollection = std::is_base_of_v<TCollection, detail::Bare<R>>;
        return addObject(name, [getter](TPersistent& o) -> TPersistent* {
            return detail::objectPointer(std::invoke(getter, static_cast<T&>(o)));
        }, isCollection);
    }

    // An enumeration stored in an integer or enum member, written by value name.
    template <class C, class M>
    ClassBuilder& enumeration(const QString& name, M C::*field, const QStringList& valueNames)
    {
        property(name, [field](const T& o) -> qint64 { return qint64(o.*field); },
                 [field](T& o, qint64 v) { o.*field = M(v); });
        last().kind = PropertyKind::Enumeration;
        last().names = valueNames;
        return *this;
    }
    template <class G, class S>
    ClassBuilder& enumeration(const QString& name, G getter, S setter, const QStringList& valueNames)
    {
        using R = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        property(name, [getter](const T& o) -> qint64 { return qint64(std::invoke(getter, o)); },
                 [setter](T& o, qint64 v) { std::invoke(setter, o, R(v)); });
        last().kind = PropertyKind::Enumeration;
        last().names = valueNames;
        return *this;
    }

    // A set held as a bit mask (bit i = member i), written as the member names.
    template <class C, class M>
    ClassBuilder& set(const QString& name, M C::*field, const QStringList& memberNames)
    {
        enumeration(name, field, memberNames);
        last().kind = PropertyKind::Set;
        return *this;
    }

    // An integer property whose values may have names (written as identifiers).
    ClassBuilder& idents(const QList<std::pair<qint32, QString>>& table) { last().idents = table; return *this; }

    ClassBuilder& defaultValue(qint64 value) { last().hasDefault = true; last().ordinalDefault = value; return *this; }
    ClassBuilder& noDefault() { last().noDefault = true; last().hasDefault = false; return *this; }
    template <class P>
    ClassBuilder& stored(P predicate)
    {
        last().stored = [predicate](const TPersistent& o) { return bool(std::invoke(predicate, static_cast<const T&>(o))); };
        return *this;
    }
    ClassBuilder& notStored() { last().stored = [](const TPersistent&) { return false; }; return *this; }

    PersistentClass build() const { return m_class; }

private:
    PropertyInfo& last() { return m_class.m_properties[m_lastIndex]; }

    ClassBuilder& add(PropertyInfo info)
    {
        for (auto& p : m_class.m_properties) {
            if (p.name.compare(info.name, Qt::CaseInsensitive) == 0) {
                p = std::move(info);
                m_lastIndex = &p - m_class.m_properties.data();
                return *this;
            }
        }
        m_class.m_properties.append(std::move(info));
        m_lastIndex = m_class.m_properties.size() - 1;
        return *this;
    }

    ClassBuilder& addObject(const QString& name, std::function<TPersistent*(TPersistent&)> get, bool collection)
    {
        PropertyInfo info;
        info.name = name;
        info.kind = collection ? PropertyKind::Collection : PropertyKind::Object;
        info.getObject = std::move(get);
        return add(std::move(info));
    }

    template <class V, class G, class S>
    ClassBuilder& addValue(const QString& name, G get, S set)
    {
        PropertyInfo info;
        info.name = name;
        if constexpr (std::is_same_v<V, bool>) {
            info.kind = PropertyKind::Boolean;
            info.getOrdinal = [get](const TPersistent& o) -> qint64 { return get(static_cast<const T&>(o)) ? 1 : 0; };
            info.setOrdinal = [set](TPersistent& o, qint64 v) { set(static_cast<T&>(o), v != 0); };
        } else if constexpr (std::is_same_v<V, QChar>) {
            info.kind = PropertyKind::Char;
            info.getOrdinal = [get](const TPersistent& o) -> qint64 { return get(static_cast<const T&>(o)).unicode(); };
            info.setOrdinal = [set](TPersistent& o, qint64 v) { set(static_cast<T&>(o), QChar(char16_t(v))); };
        } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
            info.kind = sizeof(V) > 4 ? PropertyKind::Int64 : PropertyKind::Integer;
            info.getOrdinal = [get](const TPersistent& o) -> qint64 { return qint64(get(static_cast<const T&>(o))); };
            info.setOrdinal = [set](TPersistent& o, qint64 v) { set(static_cast<T&>(o), V(v)); };
        } else if constexpr (std::is_floating_point_v<V>) {
            info.kind = PropertyKind::Float;
            info.getFloat = [get](const TPersistent& o) -> double { return double(get(static_cast<const T&>(o))); };
            info.setFloat = [set](TPersistent& o, double v) { set(static_cast<T&>(o), V(v)); };
        } else if constexpr (std::is_same_v<V, QString>) {
            info.kind = PropertyKind::String;
            info.getString = [get](const TPersistent& o) -> QString { return get(static_cast<const T&>(o)); };
            info.setString = [set](TPersistent& o, const QString& v) { set(static_cast<T&>(o), v); };
        } else if constexpr (detail::IsQStringList<V>::value) {
            info.kind = PropertyKind::StringList;
            info.getStrings = [get](const TPersistent& o) -> QStringList { return get(static_cast<const T&>(o)); };
            info.setStrings = [set](TPersistent& o, const QStringList& v) { set(static_cast<T&>(o), v); };
        } else {
            static_assert(sizeof(V) == 0, "unsupported property type");
        }
        return add(std::move(info));
    }

    PersistentClass m_class;
    qsizetype m_lastIndex = -1;
};

// Declares the descriptor access of a persistable class; put it first in the class body.
#define TUNELOG_PERSISTENT(Class)                                                              \
public:                                                                                        \
    static const ::tunelog::PersistentClass& staticClass();                                    \
    const ::tunelog::PersistentClass& persistentClass() const override { return staticClass(); }

// ---------------------------------------------------------------------------------------
// The base of every persistable object.
class TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
    virtual ~TPersistent() = default;

    static const PersistentClass& staticClass();
    virtual const PersistentClass& persistentClass() const { return staticClass(); }
    QString ClassName() const { return persistentClass().name(); }

    // Copies the declared properties of `source` (whose class must be this object's class
    // or derive from it), held objects and collections included, and the kept unknown
    // properties. Other sources fail with EConvertError "Cannot assign a X to a Y".
    virtual void Assign(const TPersistent& source);

    // Extra stream properties beyond the declared ones (written after them, names prefixed
    // with `prefix`); readExtraProperty returns true when it consumed the value of `name`.
    virtual void writeExtraProperties(StreamWriter& writer, const QString& prefix) const;
    virtual bool readExtraProperty(const QString& name, StreamReader& reader);

    // Properties read from a stream that this class does not declare: kept as the raw bytes
    // of their binary value and written back after the declared ones on the next save.
    struct RawProperty {
        QString name;
        QByteArray value;
    };
    const QList<RawProperty>& unknownProperties() const { return m_unknown; }
    void keepUnknownProperty(const QString& name, const QByteArray& rawValue);
    void clearUnknownProperties() { m_unknown.clear(); }

private:
    QList<RawProperty> m_unknown;
};

// ---------------------------------------------------------------------------------------
// Owned collection of items. Freeing or clearing the collection frees its items; deleting an
// item removes it from its collection.
class TCollectionItem : public TPersistent {
    TUNELOG_PERSISTENT(TCollectionItem)
public:
    TCollectionItem() = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;
    ~TCollectionItem() override;

    TCollection* Collection() const { return m_collection; }
    // Identity number given when the item joined its collection (unique within it).
    qint32 ID() const { return m_id; }
    // Position in the collection (-1 when the item belongs to none).
    qint32 Index() const;
    // Moves the item to another position; the items between shift by one.
    void SetIndex(qint32 value);
    // Takes the item out of its collection and appends it to `value` (nullptr: to none),
    // where it gets a new ID.
    void SetCollection(TCollection* value);

private:
    friend class TCollection;
    TCollection* m_collection = nullptr;
    qint32 m_id = 0;
};

class TCollection : public TPersistent {
    TUNELOG_PERSISTENT(TCollection)
public:
    using ItemFactory = std::function<TCollectionItem*()>;
    template <class Item>
    static ItemFactory itemClass() { return [] { return new Item(); }; }

    explicit TCollection(ItemFactory factory);
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;
    ~TCollection() override;

    qint32 Count() const { return qint32(m_items.size()); }
    // Fails with ERangeError "List index out of bounds (N)" outside 0 .. Count - 1.
    TCollectionItem* GetItem(qint32 index) const;
    // Copies `value` into the item at `index` (the item's Assign).
    void SetItem(qint32 index, const TCollectionItem& value);
    TCollectionItem* Add();
    TCollectionItem* Insert(qint32 index);
    void Delete(qint32 index);
    void Clear();
    TCollectionItem* FindItemID(qint32 id) const;
    // Removes every item and adds a copy (Assign) of each item of a collection source.
    void Assign(const TPersistent& source) override;

    TCollectionItem* createItem() const { return m_factory(); }

private:
    friend class TCollectionItem;
    void detach(TCollectionItem* item);
    void moveItem(qint32 from, qint32 to);

    ItemFactory m_factory;
    QList<TCollectionItem*> m_items;
    qint32 m_nextId = 0;
};

// ---------------------------------------------------------------------------------------
// Binary writer.
class StreamWriter {
public:
    QByteArray& data() { return m_data; }
    const QByteArray& data() const { return m_data; }

    void writeByte(quint8 b) { m_data.append(char(b)); }
    void writeValue(ValueType t) { writeByte(quint8(t)); }
    void writeRaw(QByteArrayView bytes) { m_data.append(bytes.data(), bytes.size()); }
    void writeSignature() { writeRaw("TPF0"); }
    // One length byte and up to 255 bytes of UTF-8.
    void writeShortString(QStringView text);
    void writeShortStringBytes(QByteArrayView utf8);
    // The shortest of vaInt8 / vaInt16 / vaInt32, else vaInt64.
    void writeInteger(qint64 value);
    // vaString / vaLString / vaUTF8String / vaWString by the string-kind rule.
    void writeString(QStringView text);
    void writeFloat(double value); // vaExtended
    void writeSingle(float value);
    void writeDouble(double value);
    void writeDate(double value);
    void writeCurrency(qint64 rawTimes10000);
    // vaIdent; "True"/"False"/"nil"/"Null" in any case become vaTrue/vaFalse/vaNil/vaNull.
    void writeIdent(QStringView ident);
    void writeIdentBytes(QByteArrayView utf8);
    void writeBoolean(bool value) { writeValue(value ? ValueType::vaTrue : ValueType::vaFalse); }
    void writeBinary(QByteArrayView bytes);
    void writeListBegin() { writeValue(ValueType::vaList); }
    void writeListEnd() { writeValue(ValueType::vaNull); }
    void writeSet(const QStringList& members);

    // The property walker: declared properties (inherited first), extra properties, then the
    // kept unknown ones; every name prefixed with `prefix`.
    void writeProperties(const TPersistent& object, const QString& prefix = QString());
    // vaCollection, each item's properties as a list, vaNull.
    void writeCollection(const TCollection& collection);
    // The collection's properties, the short string "items" and the items.
    void writeCollectionProperties(const TCollection& collection);

private:
    void writeProperty(const TPersistent& object, const PropertyInfo& info, const QString& prefix);
    QByteArray m_data;
};

// ---------------------------------------------------------------------------------------
// Bounds-checked binary reader over bytes in memory. Every failure raises EReadError
// "Invalid stream format" (or "Invalid property value"); lengths are checked against the
// bytes left and nesting is capped, so damaged input never crashes nor allocates much.
class StreamReader {
public:
    static constexpr int kMaxDepth = 64;

    explicit StreamReader(QByteArrayView data, qsizetype position = 0) : m_data(data), m_pos(position) {}

    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype pos);
    qsizetype size() const { return m_data.size(); }
    qsizetype bytesLeft() const { return m_data.size() - m_pos; }
    QByteArrayView bytes(qsizetype from, qsizetype to) const { return m_data.sliced(from, to - from); }

    [[noreturn]] static void invalidFormat();
    [[noreturn]] static void invalidValue();

    quint8 readByte();
    QByteArrayView readBytes(qsizetype count);
    ValueType readValue();
    ValueType nextValue() const;
    // True when the next byte is the 0 that ends a list (of values, properties or objects).
    bool endOfList() const;
    void readListEnd();
    void checkValue(ValueType expected);
    void readSignature();
    QString readShortString();
    QByteArrayView readShortStringBytes();

    // Typed values (after their tag has been peeked or as a whole).
    qint64 readInteger();        // vaInt8/16/32/64
    QString readString();        // any of the four string kinds
    double readFloat();          // vaExtended/vaDouble/vaSingle/vaDate/vaCurrency and integers
    QStringList readSet();       // after vaSet
    QByteArray readBinary();     // vaBinary
    // Skips one value of any kind (with nested lists and collections).
    void skipValue();
    // Reads one value and returns its raw binary bytes (tag included).
    QByteArray readRawValue();

    // Property reading into an object: one property (name and value), or all properties
    // up to and including the list end.
    void readProperty(TPersistent& object);
    void readProperties(TPersistent& object);
    // vaCollection then items; the collection is emptied first only when items follow.
    void readCollection(TCollection& collection);
    // Called before every collection item is read; what it throws ends the read (a reader
    // on a worker thread that the user may stop).
    void setBeforeItem(std::function<void()> check) { m_beforeItem = std::move(check); }

    struct DepthGuard {
        explicit DepthGuard(StreamReader& r);
        ~DepthGuard() { --m_r.m_depth; }
        StreamReader& m_r;
    };

private:
    friend struct DepthGuard;
    void readPropertyValue(TPersistent& object, const QString& fullName, const QStringList& parts, int index);
    void readValueInto(TPersistent& object, const PropertyInfo& info);
    void skipValueOf(ValueType t);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    int m_depth = 0;
    std::function<void()> m_beforeItem;
};

// Reads a collection's properties until the end of its property list (left unread); the
// pseudo-property "items" carries the items.
void ReadCollectionProperties(StreamReader& reader, TCollection& value);

// ---------------------------------------------------------------------------------------
// Conversion between the binary form (starting with "TPF0") and the text form. Text errors
// raise EParserError "<message> on line <n>"; binary errors EReadError.
QByteArray ObjectBinaryToText(QByteArrayView binary);
// `beforeItem` (when given) is called before every collection item is converted; what it
// throws ends the conversion.
QByteArray ObjectTextToBinary(QByteArrayView text, const std::function<void()>& beforeItem = nullptr);
// True when the bytes start with the binary signature "TPF0".
bool IsBinaryStream(QByteArrayView bytes);

// Reads one whole object stream in either form: checks the signature, reads the class and
// object names, hands the reader (placed at the object's first property) to `body`, which
// reads the property list up to its end, then expects the two closing list ends. Returns
// true when the bytes were in binary form. `beforeItem` (when given) is called before every
// collection item, in either form (the text form's conversion included); what it throws ends
// the read.
bool ReadObjectStream(QByteArrayView bytes,
                      const std::function<void(StreamReader& reader, const QString& objectName)>& body,
                      const std::function<void()>& beforeItem = nullptr);

// ---------------------------------------------------------------------------------------
// Saving and loading whole objects.

// Header (class name, object name = class name without its first letter), properties (for a
// collection followed by "items"), two closing zero bytes; as text when asText.
QByteArray SavePersistentToBytes(const TPersistent& persistent, bool asText);
void SavePersistentToStream(const TPersistent& persistent, QIODevice& stream, bool asText);
// Reads one object (either form) from the bytes; true when they were in binary form.
bool LoadPersistentFromBytes(TPersistent& persistent, QByteArrayView bytes);
bool LoadPersistentFromStream(TPersistent& persistent, QIODevice& stream);

// Writes the temporary file (TemporarySaveName) beside the file (fsynced), then replaces the
// file with it. Any failure
// raises EFileError; the temporary file is removed and the old file stays as it was.
// `newFileMode` applies when the file does not exist yet.
void SavePersistentToFile(const TPersistent& persistent, const QString& fileName, bool asText,
                          int newFileMode = 0644);
// Reads the file (ReadFileBytes, at most `maxBytes`) and loads it; a text parse error is
// raised again as EParserError "<message>\r\n<file name>".
bool LoadPersistentFromFile(TPersistent& persistent, const QString& fileName, qint64 maxBytes);

// Writes `data` to the temporary file beside the file and then replaces the file with it (the same
// steps and errors as SavePersistentToFile). A file that may not be changed
// (platform::isFileWritable: read-only, or no plain file) is refused before anything is written.
void WriteFileThroughTemporary(const QString& fileName, const QByteArray& data, int newFileMode = 0644);

// The whole file, read by the rule of every reader of the program's files
// (platform/PlainFileRead.h: without waiting, a plain file only, at most `maxBytes` of it).
// EFileError "Cannot open file ..." when it cannot be opened or read; EReadError naming the
// file, "... is damaged: ...", when it is no plain file or larger than `maxBytes` (nothing of
// it read), so that the caller takes its path for a damaged file.
QByteArray ReadFileBytes(const QString& fileName, qint64 maxBytes);

// Keeps a copy of a damaged file as "<name>.bad" beside it (replacing an older copy; created
// private, 0600), since the next save replaces the file itself. Only a plain file is copied,
// and at most its first `maxBytes` (the most any file of its kind holds), so a damaged file
// that is a sparse file of gigabytes fills no disk. Returns the sentence for the error message
// that says where the copy is, or why none could be made (*kept, when given, tells which);
// never raises.
QString KeepDamagedFileCopy(const QString& fileName, qint64 maxBytes, bool* kept = nullptr);

// The temporary name used while saving: the extension replaced by this process's tag and
// ".$$$" (platform::ownTemporaryPath), so that it is told from another program's ".$$$".
QString TemporarySaveName(const QString& fileName);

enum class ReplaceFileError { None, FileNotFound, AccessDenied, UnableToRemoveReplaced, UnableToMoveReplacement, Other };

// Puts `replacement` in place of `target` (renamed over it, flushed, keeping the target's
// mode and owner). With a backup name, the old target is kept under that name. When the
// target does not exist the replacement is simply moved.
bool SafeReplaceFile(const QString& target, const QString& replacement, const QString& backup,
                     QString* error = nullptr);
// The step-by-step fallback: the target is moved aside (to the backup or a hidden name),
// the replacement moved in, and on failure the old target is moved back.
bool ReplaceFileManually(const QString& target, const QString& replacement, const QString& backup,
                         ReplaceFileError* code = nullptr);

} // namespace tunelog
