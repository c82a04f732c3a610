// Feeds arbitrary bytes to the binary component-stream reader: property reading into an
// object with every property kind, and the conversion to the text form.
#include "foundation/dpCollection.h"

#include <cstdint>

namespace {

using namespace tunelog;

// An item with one string and one integer property, so nested items in a stream have values of two
// kinds to fill.
class TFuzzItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TFuzzItem)
public:
    QString FCaption;
    qint32 FValue = 0;
};

class TFuzzItems : public TmxJsCollection {
    TUNELOG_PERSISTENT(TFuzzItems)
public:
    // The base collection receives the item class here, which ties this collection to TFuzzItem.
    TFuzzItems() : TmxJsCollection(itemClass<TFuzzItem>()) {}
};

class TFuzzObject : public TPersistent {
    TUNELOG_PERSISTENT(TFuzzObject)
public:
    bool FFlag = false;
    qint32 FInt = 0;
    qint64 FBig = 0;
    double FFloat = 0;
    QString FText;
    QChar FChar;
    int FKind = 0;
    quint32 FSet = 0;
    QStringList FLines;
    TFuzzItems FItems;
};

const PersistentClass& TFuzzItem::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TFuzzItem>("TFuzzItem", &TCollectionItem::staticClass())
                                           .property("Caption", &TFuzzItem::FCaption)
                                           .property("Value", &TFuzzItem::FValue)
                                           .build();
    return cls;
}

const PersistentClass& TFuzzItems::staticClass()
{
    static const PersistentClass cls("TFuzzItems", &TmxJsCollection::staticClass());
    return cls;
}

const PersistentClass& TFuzzObject::staticClass()
{
    // Each entry pairs a stream name with a field, so a field added to the class stays out of
    // reach until it has an entry here as well. Int also has an identifier table, in which 0xFF
    // goes by the name clRed.
    static const PersistentClass cls = ClassBuilder<TFuzzObject>("TFuzzObject", &TPersistent::staticClass())
                                           .property("Flag", &TFuzzObject::FFlag)
                                           .property("Int", &TFuzzObject::FInt).idents({{0xFF, "clRed"}})
                                           .property("Big", &TFuzzObject::FBig)
                                           .property("Float", &TFuzzObject::FFloat)
                                           .property("Text", &TFuzzObject::FText)
                                           .property("Char", &TFuzzObject::FChar)
                                           .enumeration("Kind", &TFuzzObject::FKind, {"kA", "kB"})
                                           .set("Set", &TFuzzObject::FSet, {"sA", "sB"})
                                           .property("Lines", &TFuzzObject::FLines)
                                           .property("Items", &TFuzzObject::FItems)
                                           .build();
    return cls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The signature is put in front of every input, so the fuzzer's bytes start right after it and
    // none are spent on finding it. An empty input still gives the four signature bytes.
    QByteArray bytes("TPF0");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TFuzzObject object;
        // The second load goes into the same object, so it meets fields, lines and items that the
        // first one has already filled.
        LoadPersistentFromBytes(object, bytes);
        // What was read must be writable in both forms and read back.
        LoadPersistentFromBytes(object, SavePersistentToBytes(object, true));
    } catch (const tunelog::Exception&) {
    }
    // Each reader has its own try block, so bytes refused by one still reach the next.
    try {
        TFuzzItems items;
        items.LoadFromBytes(bytes);
    } catch (const tunelog::Exception&) {
    }
    try {
        // The result is dropped; what counts is that both conversions end normally or with the
        // program's own exception.
        ObjectTextToBinary(ObjectBinaryToText(bytes));
    } catch (const tunelog::Exception&) {
    }
    return 0;
}
