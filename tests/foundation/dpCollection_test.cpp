/*
 * Pins the names, the byte layout and the file handling of persistent collections. Two small
 * collection types share one item type with a single text property, and their static class
 * descriptions tie them to the library classes they derive from. The tests fill a collection, save
 * it, compare the result byte for byte and load it into a fresh object. The expected bytes are the
 * stored format itself, so changing them means that files already written may no longer load.
 */
#include "foundation/dpCollection.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

class TPlanItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TPlanItem)
public:
    QString FCaption;
};

class TAblaufPlanItems : public TmxJsCollection {
    TUNELOG_PERSISTENT(TAblaufPlanItems)
public:
    TAblaufPlanItems() : TmxJsCollection(itemClass<TPlanItem>()) {}
    // The unchecked cast holds because the constructor hands TPlanItem to the base as the item
    // class.
    TPlanItem* item(int i) const { return static_cast<TPlanItem*>(GetItem(i)); }
};

class TNamedList : public TJsCollection {
    TUNELOG_PERSISTENT(TNamedList)
public:
    TNamedList() : TJsCollection(itemClass<TPlanItem>()) {}
};

const PersistentClass& TPlanItem::staticClass()
{
    // Built on the first call, so it does not depend on the initialisation order of other source
    // files; the parent's description is fetched at the same moment.
    static const PersistentClass cls = ClassBuilder<TPlanItem>("TPlanItem", &TCollectionItem::staticClass())
                                           .property("Caption", &TPlanItem::FCaption)
                                           .build();
    return cls;
}

const PersistentClass& TAblaufPlanItems::staticClass()
{
    static const PersistentClass cls("TAblaufPlanItems", &TmxJsCollection::staticClass());
    return cls;
}

const PersistentClass& TNamedList::staticClass()
{
    static const PersistentClass cls("TNamedList", &TJsCollection::staticClass());
    return cls;
}

} // namespace

TEST(JsCollection, CollectionNameRules)
{
    TNamedList list;
    EXPECT_EQ(list.CollectionName(), QStringLiteral("NamedList"));
    list.SetCollectionName(QStringLiteral("Songs_2"));
    EXPECT_EQ(list.CollectionName(), QStringLiteral("Songs_2"));
    // Empty, a leading digit, a space and a dot must all be refused; the ADD_FAILURE is reached
    // only when the setter did not throw.
    for (const char* bad : {"", "2abc", "a b", "a.b"}) {
        try {
            list.SetCollectionName(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid CollectionName!").arg(QString::fromLatin1(bad)));
        }
    }
    // Four refused names later the last accepted one still stands.
    EXPECT_EQ(list.CollectionName(), QStringLiteral("Songs_2"));

    // Assign takes the effective name, also when it is derived from the class name.
    TNamedList other;
    static_cast<TPlanItem*>(other.Add())->FCaption = QStringLiteral("x");
    list.Assign(other);
    EXPECT_EQ(list.CollectionName(), QStringLiteral("NamedList"));
    EXPECT_EQ(list.Count(), 1);
}

TEST(JsCollection, StreamLayoutWithoutHeader)
{
    TNamedList list;
    static_cast<TPlanItem*>(list.Add())->FCaption = QStringLiteral("a");
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    list.SaveToStream(buffer);
    EXPECT_EQ(buffer.data().toHex(), QByteArray("0e436f6c6c656374696f6e4e616d65" "06094e616d65644c697374" // CollectionName
                                                "056974656d73" "0e" "01" "0743617074696f6e" "060161" "00" "00" // items
                                                "00"));
    // Written where SaveToStream left the position, so these four bytes follow the saved data
    // directly; the seek then takes the loader back to the start.
    buffer.write("rest");
    buffer.seek(0);
    TNamedList loaded;
    loaded.LoadFromStream(buffer);
    ASSERT_EQ(loaded.Count(), 1);
    // Five bytes are left: the four of "rest" and the one-byte end marker in front of them.
    EXPECT_EQ(buffer.pos(), buffer.data().size() - 5) << "the end marker stays unread";
}

TEST(MxJsCollection, BinaryFlagFollowsTheLoadedForm)
{
    TAblaufPlanItems plan;
    EXPECT_FALSE(plan.Binary());
    static_cast<TPlanItem*>(plan.Add())->FCaption = QStringLiteral("Lied");
    plan.SetCollectionName(QStringLiteral("AblaufPlanItems"));
    const QByteArray text = plan.SaveToBytes();
    EXPECT_EQ(text, QByteArray("object AblaufPlanItems: TAblaufPlanItems\r\n"
                               "  items = <\r\n"
                               "    item\r\n"
                               "      Caption = 'Lied'\r\n"
                               "    end>\r\n"
                               "end\r\n"));
    plan.SetBinary(true);
    const QByteArray binary = plan.SaveToBytes();
    EXPECT_EQ(binary.toHex(), QByteArray("54504630" "105441626c617566506c616e4974656d73" "0f41626c617566506c616e4974656d73"
                                         "056974656d73" "0e" "01" "0743617074696f6e" "06044c696564" "00" "00" "0000"));

    TAblaufPlanItems fromText;
    // Set to the opposite of what is expected, so that false afterwards can only come from loading
    // text.
    fromText.SetBinary(true);
    fromText.LoadFromBytes(text);
    EXPECT_FALSE(fromText.Binary());
    EXPECT_EQ(fromText.item(0)->FCaption, QStringLiteral("Lied"));
    TAblaufPlanItems fromBinary;
    fromBinary.LoadFromBytes(binary);
    EXPECT_TRUE(fromBinary.Binary());
    EXPECT_EQ(fromBinary.CollectionName(), QStringLiteral("AblaufPlanItems"));
    // The load has switched the flag on, so saving again without touching it gives the binary form
    // once more.
    EXPECT_EQ(fromBinary.SaveToBytes(), binary);
}

TEST(MxJsCollection, NamesGoThroughTheAnsiCodePage)
{
    TAblaufPlanItems plan;
    plan.SetCollectionName(QString::fromUtf8("Pl\xC3\xA4n\xE6\x97\xA5"));
    plan.SetBinary(true);
    const QByteArray bytes = plan.SaveToBytes();
    // The length byte 6 counts bytes, not characters: P, l, two for the ä in UTF-8, n, and a
    // question mark for the character that Windows-1252 lacks. The 7 adds the length byte itself.
    EXPECT_TRUE(bytes.contains(QByteArray("\x06Pl\xC3\xA4n?", 7))) << bytes.toHex().constData();
}

TEST(MxJsCollection, FilesRoundTrip)
{
    QTemporaryDir dir;
    TAblaufPlanItems plan;
    static_cast<TPlanItem*>(plan.Add())->FCaption = QStringLiteral("a");
    const QString file = dir.filePath(QStringLiteral("Autosave.col"));
    plan.SaveToFile(file);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Autosave.$$$"))));
    TAblaufPlanItems loaded;
    // Two items are there beforehand, so a count of 1 after loading shows that the old content is
    // replaced and not extended.
    loaded.Add();
    loaded.Add();
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.item(0)->FCaption, QStringLiteral("a"));
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath(QStringLiteral("none"))), EFileError);
}
