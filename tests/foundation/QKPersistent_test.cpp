/*
 * Tests how objects with registered properties are saved to a binary and a text form, read back
 * from either, and stored in files. The sample classes register their fields with ClassBuilder,
 * and that registration fixes the names, the order, the defaults and the conditions under which a
 * value is written. Typical tests build a stream by hand with StreamWriter or literal text, load
 * it into a fresh object, then check the fields or save again and compare bytes. The converters
 * ObjectBinaryToText and ObjectTextToBinary work on the stream alone and need no registered class.
 * Properties a class does not know are kept as raw values with the object they belong to and are
 * written back after the known ones.
 */
#include "foundation/QKPersistent.h"

#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <sys/stat.h>

using namespace tunelog;

namespace {

// What the tests' files are read up to.
constexpr qint64 kTestFileLimit = qint64(1) << 20;

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Used as a nested object: its properties appear in the owner's stream under dotted names such as
// Sub.Depth, and nothing is written for it while they hold their defaults.
class TSampleSub : public TPersistent {
    TUNELOG_PERSISTENT(TSampleSub)
public:
    qint32 FDepth = 0;
    QString FLabel;
};

class TSampleItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TSampleItem)
public:
    QString FCaption;
    qint32 FValue = 0;
};

class TSampleItems : public TCollection {
    TUNELOG_PERSISTENT(TSampleItems)
public:
    // The item class given here decides what Add creates, which is what makes the unchecked casts
    // to TSampleItem in this file valid.
    TSampleItems() : TCollection(itemClass<TSampleItem>()) {}
    TSampleItem* item(int i) const { return static_cast<TSampleItem*>(GetItem(i)); }
};

// Holds one property of each registered kind. Each field initializer must equal its registered
// default: a value equal to the default is left out of the stream, so the reader relies on a fresh
// object already having it. With FLimit, 10 is not written and a new TSample starts at 10.
class TSample : public TPersistent {
    TUNELOG_PERSISTENT(TSample)
public:
    bool FFlag = false;      // default False
    bool FAlways = false;    // no default: always written
    qint32 FCount = 0;       // no default: always written
    qint32 FLimit = 10;      // default 10
    qint64 FBig = 0;
    double FRatio = 0;
    QString FName;
    QString FKept;           // written even when empty
    QChar FLetter = QLatin1Char('a');
    qint32 FColor = 0;
    // Index into the registered names, so 1 is written as skSong.
    int FKind = 0;
    // Bit mask over the registered names, bit 0 being the first: 0b110 stands for soItalic and
    // soLarge.
    quint32 FOptions = 0;
    QStringList FLines;
    TSampleSub FSub;
    TSampleItems FItems;
    // Not registered, so it is not streamed itself; it only steers the stored condition of Hidden.
    bool FSkipHidden = true;
    qint32 FHidden = 5;

    // Limit is registered through this getter and setter rather than through the field, which
    // covers the accessor form of a property.
    qint32 limit() const { return FLimit; }
    void setLimit(qint32 v) { FLimit = v; }
};

// The description is built on the first call and kept for the rest of the run. Asking the parent
// through its own staticClass() makes sure the parent's description exists first, whatever the
// order of use.
const PersistentClass& TSampleSub::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TSampleSub>("TSampleSub", &TPersistent::staticClass())
                                           .property("Depth", &TSampleSub::FDepth).defaultValue(0)
                                           .property("Label", &TSampleSub::FLabel)
                                           .build();
    return cls;
}

const PersistentClass& TSampleItem::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TSampleItem>("TSampleItem", &TCollectionItem::staticClass())
                                           .property("Caption", &TSampleItem::FCaption)
                                           .property("Value", &TSampleItem::FValue).defaultValue(0)
                                           .build();
    return cls;
}

const PersistentClass& TSampleItems::staticClass()
{
    // No builder is needed, as the collection adds no properties of its own; the items are
    // streamed by the base class.
    static const PersistentClass cls("TSampleItems", &TCollection::staticClass());
    return cls;
}

const PersistentClass& TSample::staticClass()
{
    // Registration order is output order, and a modifier such as defaultValue or stored applies to
    // the property named just before it. Ratio, Name and Lines have no explicit default, yet zero
    // and empty values are left out; noDefault on Kept turns that off. The idents of Color map
    // single values to names, and other colors are written as numbers.
    static const PersistentClass cls =
        ClassBuilder<TSample>("TSample", &TPersistent::staticClass())
            .property("Flag", &TSample::FFlag).defaultValue(false)
            .property("Always", &TSample::FAlways)
            .property("Count", &TSample::FCount)
            .property("Limit", &TSample::limit, &TSample::setLimit).defaultValue(10)
            .property("Big", &TSample::FBig).defaultValue(0)
            .property("Ratio", &TSample::FRatio)
            .property("Name", &TSample::FName)
            .property("Kept", &TSample::FKept).noDefault()
            .property("Letter", &TSample::FLetter).defaultValue('a')
            .property("Color", &TSample::FColor).defaultValue(0).idents({{0x000000FF, "clRed"}, {0x00FFFFFF, "clWhite"}})
            .enumeration("Kind", &TSample::FKind, {"skNone", "skSong", "skText"}).defaultValue(0)
            .set("Options", &TSample::FOptions, {"soBold", "soItalic", "soLarge"}).defaultValue(0)
            .property("Lines", &TSample::FLines)
            .property("Sub", &TSample::FSub)
            .property("Items", &TSample::FItems)
            .property("Hidden", &TSample::FHidden).defaultValue(5).stored([](const TSample& s) { return !s.FSkipHidden; })
            .build();
    return cls;
}

// A class with only the defaults-sensitive properties, for the golden bytes.
class TExample : public TPersistent {
    TUNELOG_PERSISTENT(TExample)
public:
    QString FText;
    double FValue = 0;
};

const PersistentClass& TExample::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TExample>("TExample", &TPersistent::staticClass())
                                           .property("Text", &TExample::FText)
                                           .property("Value", &TExample::FValue)
                                           .build();
    return cls;
}

// Gives the bytes of the value alone, that is the tag, the length and the characters, so they can
// be compared directly or placed after a property name.
QByteArray stringValue(const QString& s)
{
    StreamWriter w;
    w.writeString(s);
    return w.data();
}

// Builds the start of a binary stream: signature, class name and object name. The object name is
// the class name without its first character, so TSample gives Sample; cls must therefore not be
// empty.
QByteArray header(const char* cls)
{
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(QString::fromLatin1(cls));
    w.writeShortString(QString::fromLatin1(cls + 1));
    return w.data();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Binary form.

TEST(ComponentStreamBinary, StringKindsFollowTheUtf8Rule)
{
    // UTF-8 is chosen only where it is shorter than two bytes per character. "Käse" has 4
    // characters and takes 5 bytes instead of 8, so it becomes UTF-8. The two CJK characters would
    // take 6 bytes instead of 4, so they stay 16-bit.
    const struct {
        QString text;
        const char* bytes;
    } cases[] = {
        {QString(), "1200000000"},                                 // empty: vaWString, count 0
        {QStringLiteral("abc"), "0603616263"},                     // ASCII: vaString
        {QString::fromUtf8("K\xC3\xA4se"), "14050000004bc3a47365"}, // umlaut in a word: vaUTF8String
        {QString::fromUtf8("\xC3\xA4"), "1201000000e400"},         // one umlaut: UTF-8 is not shorter than 2n
        {QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), "1202000000e5652c67"}, // CJK: vaWString
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringValue(c.text).toHex(), QByteArray(c.bytes)) << c.text.toStdString();

    // Above 255 characters the one-byte length no longer fits, so the tag changes to 0c with a
    // four-byte length. 300 is 0x12C, stored low byte first as 2c 01 00 00, and 5 + 300 bytes make
    // 305.
    const QByteArray lstring = stringValue(QString(300, QLatin1Char('x')));
    EXPECT_EQ(lstring.left(5).toHex(), QByteArray("0c2c010000"));
    EXPECT_EQ(lstring.size(), 305);
    EXPECT_EQ(stringValue(QString(255, QLatin1Char('x'))).left(2).toHex(), QByteArray("06ff"));
}

TEST(ComponentStreamBinary, IntegersUseTheShortestTag)
{
    // The rows sit on both sides of each size limit. Values are stored low byte first in two's
    // complement: 128 no longer fits a signed byte and becomes 80 00, and 40000 (0x9C40) exceeds
    // 32767 and so takes four bytes.
    const struct {
        qint64 value;
        const char* bytes;
    } cases[] = {
        {0, "0200"}, {127, "027f"}, {-128, "0280"}, {128, "038000"}, {-129, "037fff"},
        {32767, "03ff7f"}, {40000, "04409c0000"}, {-2147483648LL, "0400000080"},
        {2147483648LL, "130000008000000000"}, {-2147483649LL, "13ffffff7fffffffff"},
    };
    for (const auto& c : cases) {
        StreamWriter w;
        w.writeInteger(c.value);
        EXPECT_EQ(w.data().toHex(), QByteArray(c.bytes)) << c.value;
        StreamReader r(w.data());
        EXPECT_EQ(r.readInteger(), c.value);
    }
}

TEST(ComponentStreamBinary, ExtendedCodecIsExact)
{
    // The ten bytes are a 64-bit mantissa with an explicit leading bit, then a 16-bit word with
    // the sign and the exponent biased by 16383. 2.5 is 1.25 times 2 to the 1, so the mantissa
    // starts with A0 and the exponent is 16384, or 0x4000, low byte first.
    const auto enc = [](double v) {
        const auto b = EncodeExtended(v);
        return QByteArray(reinterpret_cast<const char*>(b.data()), 10).toHex();
    };
    EXPECT_EQ(enc(2.5), QByteArray("00000000000000a00040"));
    EXPECT_EQ(enc(1.0), QByteArray("0000000000000080ff3f"));
    EXPECT_EQ(enc(-1.0), QByteArray("0000000000000080ffbf"));
    EXPECT_EQ(enc(0.0), QByteArray("00000000000000000000"));
    // The extended format has more mantissa bits and a wider exponent than double, so every double
    // must come back exactly, down to the smallest subnormal. Hence the plain equality instead of
    // a tolerance.
    for (double v : {2.5, -0.1, 1e300, -1e-300, 4.9406564584124654e-324, 1.7976931348623157e308, 45000.75, 1.0 / 3}) {
        const auto b = EncodeExtended(v);
        EXPECT_EQ(DecodeExtended(b.data()), v) << v;
    }
    EXPECT_TRUE(std::isinf(DecodeExtended(EncodeExtended(std::numeric_limits<double>::infinity()).data())));
    // NaN compares unequal to itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(DecodeExtended(EncodeExtended(std::numeric_limits<double>::quiet_NaN()).data())));
    // A value beyond double's range becomes infinity; one below it becomes 0.
    const quint8 huge[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F};
    // The exponent 0x7FFE is the largest finite one, so infinity has to come from overflow here,
    // not from an encoded infinity.
    EXPECT_TRUE(std::isinf(DecodeExtended(huge)));
    const quint8 tiny[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00};
    EXPECT_EQ(DecodeExtended(tiny), 0.0);
}

// Extended values that land in double's subnormal range round once, to nearest with ties
// to even, exactly as the processor converts them.
TEST(ComponentStreamBinary, ExtendedIntoTheSubnormalRangeRoundsOnce)
{
    // Puts a positive extended value together, low byte first. The sign is the top bit of the
    // exponent word, and the exponents used here stay far below it.
    const auto decode = [](quint64 mant, int exponent) {
        quint8 b[10];
        for (int i = 0; i < 8; ++i)
            b[i] = quint8(mant >> (8 * i));
        b[8] = quint8(exponent);
        b[9] = quint8(exponent >> 8);
        return DecodeExtended(b);
    };
    const double minSub = std::numeric_limits<double>::denorm_min();
    // Extended exponent of 2^-1074, the last unit of a subnormal double: 16383 - 1074.
    const quint64 threeHalves = (quint64(3) << 62);
    // Exponent 15309 makes the leading mantissa bit worth exactly one smallest unit, so 3 shifted
    // by 62 is 1.5 units. With the lowest bit added it is above the middle and goes to 2; without
    // it, it is a tie between 1 and 2, and 2 is the even one.
    EXPECT_EQ(decode(threeHalves | 1, 15309), 2 * minSub) << "1.5 units and a little";
    EXPECT_EQ(decode(threeHalves, 15309), 2 * minSub) << "tie: to even";
    // 2.5 units: a tie goes down to 2; a tail below double's 53 bits lifts it to 3 (rounding
    // the mantissa to 53 bits first would drop the tail and round the tie down).
    const quint64 fiveHalves = (quint64(5) << 61);
    // The mantissa 5 shifted by 61 reads as 1.25, and exponent 15310 doubles it to 2.5 units.
    EXPECT_EQ(decode(fiveHalves, 15310), 2 * minSub);
    EXPECT_EQ(decode(fiveHalves | 1, 15310), 3 * minSub);
    // Half the smallest unit is a tie to 0; anything above it rounds up.
    EXPECT_EQ(decode(quint64(1) << 63, 15308), 0.0);
    // Exponent 15308 is worth half a unit, so the single low bit decides between 0 and the
    // smallest subnormal. With 15307 the value is a quarter unit and goes to 0.
    EXPECT_EQ(decode((quint64(1) << 63) | 1, 15308), minSub);
    EXPECT_EQ(decode(quint64(1) << 63, 15307), 0.0);

#if defined(__x86_64__) || defined(__i386__)
    // The comparison below copies raw bytes into a long double, which makes sense only where that
    // type is the 80-bit format. On a platform where it is an ordinary double, the build stops
    // here.
    static_assert(std::numeric_limits<long double>::digits == 64);
    // Against the processor over random values across the subnormal range.
    QRandomGenerator random(20261217);
    // Mismatches are counted and checked once at the end, so a systematic error does not print
    // thousands of failures. The fixed seed repeats the same values on each run.
    int differences = 0;
    for (int i = 0; i < 200000; ++i) {
        // The leading mantissa bit is explicit in this format and must be set for a normal number;
        // the processor treats a pattern without it as invalid.
        const quint64 mant = random.generate64() | (quint64(1) << 63);
        // bounded(60) gives 0 to 59, so the exponents run from 15360 down to 15301, that is from 2
        // to the -1023 to 2 to the -1082. This spans the subnormal range and goes on below the
        // smallest unit, where results round to 0.
        const int exponent = 16383 - 1022 - 1 - int(random.bounded(60));
        // Ten bytes carry the value. The rest is zeroed padding, because a long double occupies 12
        // or 16 bytes here and the memcpy reads its full size.
        quint8 b[16] = {};
        for (int k = 0; k < 8; ++k)
            b[k] = quint8(mant >> (8 * k));
        b[8] = quint8(exponent);
        b[9] = quint8(exponent >> 8);
        long double hardware;
        std::memcpy(&hardware, b, sizeof hardware);
        if (DecodeExtended(b) != double(hardware))
            ++differences;
    }
    EXPECT_EQ(differences, 0);
#endif
}

TEST(ComponentStreamBinary, GoldenObjectBytes)
{
    TExample e;
    EXPECT_EQ(SavePersistentToBytes(e, false), header("TExample") + hex("0000"))
        << "empty string and zero float are not written";
    e.FText = QStringLiteral("x");
    e.FValue = 2.5;
    // Reads as 04 "Text", then tag 06 with length 1 and "x"; 05 "Value", then tag 05 with the ten
    // extended bytes. The two closing zeros are list ends, one for the properties and one for the
    // child objects.
    EXPECT_EQ(SavePersistentToBytes(e, false).toHex(),
              (header("TExample") + hex("0454657874") + hex("060178") + hex("0556616c7565") + hex("0500000000000000a00040")
               + hex("0000"))
                  .toHex());
}

TEST(ComponentStreamBinary, PropertyWalkerRules)
{
    TSample s;
    // Defaults everywhere: only the properties without a default (and the noDefault string).
    QByteArray expected = header("TSample");
    // Each piece is a length byte, the name and the tagged value. False is the bare tag 08, with
    // no data after it. Sub and Lines leave no trace, since nothing in them differs from the
    // defaults.
    expected += hex("06416c7761797308");         // Always = False
    expected += hex("05436f756e740200");         // Count = 0
    expected += hex("044b657074") + hex("1200000000"); // Kept = ''
    expected += hex("054974656d73") + hex("0e00"); // Items = <> (collections are always written)
    expected += hex("0000");
    EXPECT_EQ(SavePersistentToBytes(s, false).toHex(), expected.toHex());

    s.FFlag = true;
    s.FColor = 0xFF;
    s.FKind = 1;
    // Bits 0 and 2 are set, so the text must list soBold and soLarge and leave out soItalic
    // between them.
    s.FOptions = 0b101;
    s.FLines = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    s.FSub.FDepth = 3;
    s.FItems.Add();
    static_cast<TSampleItem*>(s.FItems.GetItem(0))->FCaption = QStringLiteral("x");
    // Both conditions must hold for Hidden to be written: the stored predicate lets it through,
    // and 6 differs from the default 5.
    s.FSkipHidden = false;
    s.FHidden = 6;
    const QByteArray bytes = SavePersistentToBytes(s, false);
    const QByteArray text = ObjectBinaryToText(bytes);
    // Going through the text shows order and omissions at a glance. Limit, Big, Ratio, Name,
    // Letter and Sub.Label are absent because they were not changed.
    EXPECT_EQ(text, QByteArray("object Sample: TSample\r\n"
                               "  Flag = True\r\n"
                               "  Always = False\r\n"
                               "  Count = 0\r\n"
                               "  Kept = ''\r\n"
                               "  Color = clRed\r\n"
                               "  Kind = skSong\r\n"
                               "  Options = [soBold, soLarge]\r\n"
                               "  Lines.Strings = (\r\n"
                               "    'a'\r\n"
                               "    'b')\r\n"
                               "  Sub.Depth = 3\r\n"
                               "  Items = <\r\n"
                               "    item\r\n"
                               "      Caption = 'x'\r\n"
                               "    end>\r\n"
                               "  Hidden = 6\r\n"
                               "end\r\n"));
}

TEST(ComponentStreamBinary, RoundTripKeepsEveryKind)
{
    TSample s;
    s.FFlag = true;
    s.FAlways = true;
    // The values are picked to need the larger encodings: -70000 does not fit 16 bits, and the 1
    // shifted by 40 does not fit 32.
    s.FCount = -70000;
    s.FLimit = 3;
    s.FBig = 1LL << 40;
    // -0.125 is exact in binary and short in decimal, so the fixed number of decimals in the text
    // form loses nothing.
    s.FRatio = -0.125;
    s.FName = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 'q' \xE6\x97\xA5");
    s.FKept = QString(300, QLatin1Char('y'));
    s.FLetter = QLatin1Char('Z');
    s.FColor = 0x123456;
    s.FKind = 2;
    s.FOptions = 0b110;
    // The empty string in the middle must come back as an entry of its own and not shorten the
    // list.
    s.FLines = QStringList{QStringLiteral("one"), QString(), QString::fromUtf8("\xC3\xA4")};
    s.FSub.FDepth = 9;
    s.FSub.FLabel = QStringLiteral("sub");
    for (int i = 0; i < 3; ++i) {
        auto* it = static_cast<TSampleItem*>(s.FItems.Add());
        it->FCaption = QStringLiteral("item %1").arg(i);
        // Item 0 gets the default 0, so its Value is not written and has to come from the newly
        // created item on loading.
        it->FValue = i * 1000;
    }
    for (bool asText : {false, true}) {
        const QByteArray bytes = SavePersistentToBytes(s, asText);
        TSample t;
        // The loader recognizes the form from the bytes themselves; it returns true for binary and
        // false for text.
        EXPECT_EQ(LoadPersistentFromBytes(t, bytes), !asText);
        EXPECT_EQ(t.FFlag, true);
        EXPECT_EQ(t.FAlways, true);
        EXPECT_EQ(t.FCount, -70000);
        EXPECT_EQ(t.FLimit, 3);
        EXPECT_EQ(t.FBig, 1LL << 40);
        EXPECT_EQ(t.FRatio, -0.125);
        EXPECT_EQ(t.FName, s.FName);
        EXPECT_EQ(t.FKept, s.FKept);
        EXPECT_EQ(t.FLetter, QLatin1Char('Z'));
        EXPECT_EQ(t.FColor, 0x123456);
        EXPECT_EQ(t.FKind, 2);
        EXPECT_EQ(t.FOptions, 0b110u);
        EXPECT_EQ(t.FLines, s.FLines);
        EXPECT_EQ(t.FSub.FDepth, 9);
        EXPECT_EQ(t.FSub.FLabel, QStringLiteral("sub"));
        ASSERT_EQ(t.FItems.Count(), 3);
        EXPECT_EQ(t.FItems.item(2)->FCaption, QStringLiteral("item 2"));
        EXPECT_EQ(t.FItems.item(2)->FValue, 2000);
        // Saving what was loaded gives the same bytes again.
        EXPECT_EQ(SavePersistentToBytes(t, asText), bytes);
    }
}

// ---------------------------------------------------------------------------------------
// Text form.

TEST(ComponentStreamText, CollectionExampleAndFloats)
{
    TSampleItems items;
    static_cast<TSampleItem*>(items.Add())->FCaption = QStringLiteral("x");
    // A collection saved on its own has no owning property, so its items are placed under the
    // fixed name "items".
    EXPECT_EQ(SavePersistentToBytes(items, true), QByteArray("object SampleItems: TSampleItems\r\n"
                                                              "  items = <\r\n"
                                                              "    item\r\n"
                                                              "      Caption = 'x'\r\n"
                                                              "    end>\r\n"
                                                              "end\r\n"));
    TExample e;
    e.FValue = 2.5;
    EXPECT_EQ(SavePersistentToBytes(e, true), QByteArray("object Example: TExample\r\n"
                                                          "  Value = 2.500000000000000000\r\n"
                                                          "end\r\n"));
    // The text form has 18 decimals, of which about 16 significant digits carry the value and the
    // rest are zeros, as the row for one third shows. 1e-20 is not zero, so the property is still
    // written, but it rounds to 0 in the text; 5e-19 rounds up to the last decimal.
    const struct {
        double v;
        const char* text;
    } floats[] = {
        {1.5, "1.500000000000000000"},
        {-0.1, "-0.100000000000000000"},
        {1.0 / 3, "0.333333333333333300"},
        {123456.789, "123456.789000000000000000"},
        {1e-20, "0.000000000000000000"},
        {5e-19, "0.000000000000000001"},
    };
    for (const auto& f : floats) {
        e.FValue = f.v;
        const QByteArray text = SavePersistentToBytes(e, true);
        EXPECT_TRUE(text.contains(QByteArray("Value = ") + f.text + "\r\n")) << text.constData();
    }
}

TEST(ComponentStreamText, LongStringsBreakAfter64Characters)
{
    TExample e;
    // 70 characters split into 64 and 6. Once a break is needed, the value starts on its own line
    // and the pieces are joined with a plus sign.
    e.FText = QString(70, QLatin1Char('a'));
    EXPECT_EQ(SavePersistentToBytes(e, true), QByteArray("object Example: TExample\r\n"
                                                          "  Text = \r\n"
                                                          "    '" + QByteArray(64, 'a') + "' +\r\n"
                                                          "    'aaaaaa'\r\n"
                                                          "end\r\n"));
    // Exactly 64 characters is the longest run that still stays on the line of the name.
    e.FText = QString(64, QLatin1Char('b'));
    EXPECT_EQ(SavePersistentToBytes(e, true),
              QByteArray("object Example: TExample\r\n  Text = '" + QByteArray(64, 'b') + "'\r\nend\r\n"));
}

TEST(ComponentStreamText, CharactersOutsideAsciiAreWrittenAsCodes)
{
    // A quote inside a string is written as the code 39 outside the quotes, and control characters
    // are written as codes too. Characters above ASCII become codes when they come from a UTF-8
    // value ("ä" is 228), but stay plain bytes when they come from an 8-bit value.
    const struct {
        QByteArray binaryValue; // a property value as another writer might have stored it
        const char* text;
    } cases[] = {
        {hex("0603") + QByteArray("a'b"), "'a'#39'b'"},
        // 8-bit values keep their bytes from $80 up plain: the euro sign (ANSI $80), "é" ($E9).
        {hex("060380") + QByteArray("xy"), "'\x80xy'"},
        {hex("0C04000000") + QByteArray("caf\xE9"), "'caf\xE9'"},
        {hex("0603") + QByteArray("\x01\xFF'"), "#1'\xFF'#39"},
        {stringValue(QString::fromUtf8("K\xC3\xA4se")), "'K'#228'se'"},
        {stringValue(QStringLiteral("a\r\nb")), "'a'#13#10'b'"},
        {stringValue(QString()), "''"},
    };
    for (const auto& c : cases) {
        const QByteArray bin = header("TExample") + hex("0454657874") + c.binaryValue + hex("0000");
        const QByteArray text = ObjectBinaryToText(bin);
        EXPECT_TRUE(text.contains(QByteArray("Text = ") + c.text + "\r\n")) << text.constData();
        // And the text reads back to the same characters.
        TExample e;
        LoadPersistentFromBytes(e, text);
        TExample f;
        LoadPersistentFromBytes(f, bin);
        // The expected text is what the binary stream itself loads as, so both ways must decode
        // the 8-bit values alike.
        EXPECT_EQ(e.FText, f.FText);
    }
    // The euro sign survives the round trip through the text form.
    TExample e;
    // Byte 80 has to load as U+20AC, as in the Windows Western code page; read as Latin-1 it would
    // become a control character.
    LoadPersistentFromBytes(e, ObjectBinaryToText(header("TExample") + hex("0454657874060180") + hex("0000")));
    EXPECT_EQ(e.FText, QString(QChar(0x20AC)));
}

TEST(ComponentStreamText, BinaryListSetAndIdentifiersLayout)
{
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(u"TThing");
    w.writeShortString(u"Thing");
    w.writeShortString(u"Small");
    w.writeBinary(QByteArray::fromHex("00ff10"));
    w.writeShortString(u"Large");
    // 33 bytes is one more than fits a text line of 32, so the last byte must move to a second
    // line, while the three bytes of Small stay next to the name.
    w.writeBinary(QByteArray(33, '\x01'));
    w.writeShortString(u"List");
    w.writeListBegin();
    w.writeInteger(1);
    w.writeIdent(u"nil");
    w.writeListEnd();
    w.writeShortString(u"Empty");
    w.writeSet({});
    // A name or an identifier outside ASCII cannot be written as a character code, so this text is
    // UTF-8 and starts with a byte-order mark. Texts without such names carry no mark.
    w.writeShortString(QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e"));
    w.writeIdent(QString::fromUtf8("\xC3\xBC" "ber"));
    w.writeListEnd();
    w.writeListEnd();
    const QByteArray text = ObjectBinaryToText(w.data());
    EXPECT_EQ(text, QByteArray("\xEF\xBB\xBF"
                               "object Thing: TThing\r\n"
                               "  Small = {00FF10}\r\n"
                               "  Large = {\r\n"
                               "    " + QByteArray(32, '\x01').toHex().toUpper() + "\r\n"
                               "    01}\r\n"
                               "  List = (\r\n"
                               "    1\r\n"
                               "    nil)\r\n"
                               "  Empty = []\r\n"
                               "  Gr\xC3\xB6\xC3\x9F" "e = \xC3\xBC" "ber\r\n"
                               "end\r\n"));
    // The way back must accept the mark, the broken binary block and the list layout, and arrive
    // at the identical stream.
    EXPECT_EQ(ObjectTextToBinary(text), w.data());
}

TEST(ComponentStreamText, AllValueKindsConvertBothWays)
{
    // Each property carries another kind of value. A vaDouble is not among them, because it comes
    // back from the text as vaExtended and would break the byte comparison at the end.
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(u"TAll");
    // With an empty object name the text header shrinks to the class name without a colon.
    w.writeShortString(u"");
    const auto name = [&](const char* n) { w.writeShortString(QString::fromLatin1(n)); };
    name("L"); w.writeListBegin(); w.writeInteger(5); w.writeListEnd();
    name("I8"); w.writeInteger(-5);
    name("I16"); w.writeInteger(1000);
    name("I32"); w.writeInteger(100000);
    name("X"); w.writeFloat(0.75);
    name("S"); w.writeString(u"abc");
    name("Id"); w.writeIdent(u"clRed");
    name("F"); w.writeBoolean(false);
    name("T"); w.writeBoolean(true);
    name("B"); w.writeBinary("ab");
    name("Set"); w.writeSet({QStringLiteral("a"), QStringLiteral("b")});
    name("LS"); w.writeString(QString(256, QLatin1Char('z')));
    name("N"); w.writeValue(ValueType::vaNil);
    // The integer in front of the item's list is its order number and becomes "item [3]". The two
    // list ends that follow close first the item, then the collection.
    name("C"); w.writeValue(ValueType::vaCollection); w.writeInteger(3); w.writeListBegin(); name("P"); w.writeInteger(1);
    w.writeListEnd(); w.writeListEnd();
    name("Sg"); w.writeSingle(1.5f);
    name("Cy"); w.writeCurrency(12345);
    name("D"); w.writeDate(45000.5);
    name("W"); w.writeString(QString::fromUtf8("\xE6\x97\xA5"));
    name("I64"); w.writeInteger(1LL << 33);
    name("U"); w.writeString(QString::fromUtf8("\xC3\xA4\xC3\xA4x"));
    name("Nl"); w.writeValue(ValueType::vaNull);
    w.writeListEnd();
    w.writeListEnd();
    const QByteArray text = ObjectBinaryToText(w.data());
    // The suffixes s, c and d are what tells singles, currencies and dates from plain floats in
    // the text. Without them, the way back could not choose the same tags.
    EXPECT_TRUE(text.contains("  Sg = 1.5s\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("  Cy = 12345c\r\n"));
    EXPECT_TRUE(text.contains("  D = 45000.5d\r\n"));
    EXPECT_TRUE(text.contains("  C = <\r\n    item [3]\r\n      P = 1\r\n    end>\r\n"));
    EXPECT_TRUE(text.startsWith("object TAll\r\n"));
    // Every kind converts back to the same bytes.
    EXPECT_EQ(ObjectTextToBinary(text).toHex(), w.data().toHex());
}

TEST(ComponentStreamText, ReaderTolerance)
{
    // The input departs from the written layout in many ways: bare line feeds, other letter case
    // in names and keywords, no object name, hexadecimal numbers and items on one line. In the
    // name, the doubled quote is one quote, #32 is a blank and #$21 is an exclamation mark, and
    // the plus sign continues the string on the next line.
    const QByteArray text = "OBJECT TSample\n"
                            "\tname = 'it''s' + #32'ok'#$21 +\n   'more'\n"
                            "  count = $FF\n"
                            "  Big = $100000000\n"
                            "  Ratio = 1.5E2\n"
                            "  Sub.Label = 'in'\n"
                            "  Lines.Strings = ('x' 'y')\n"
                            "  Color = clWhite\n"
                            "  flag = TRUE\n"
                            "  Items = <item [0] Caption = 'c' end>\n"
                            "END";
    TSample s;
    EXPECT_FALSE(LoadPersistentFromBytes(s, text));
    EXPECT_EQ(s.FName, QStringLiteral("it's ok!more"));
    EXPECT_EQ(s.FCount, 255);
    EXPECT_EQ(s.FBig, 1LL << 32);
    EXPECT_EQ(s.FRatio, 150.0);
    EXPECT_EQ(s.FSub.FLabel, QStringLiteral("in"));
    EXPECT_EQ(s.FLines, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(s.FColor, 0xFFFFFF);
    EXPECT_TRUE(s.FFlag);
    ASSERT_EQ(s.FItems.Count(), 1);
    EXPECT_EQ(s.FItems.item(0)->FCaption, QStringLiteral("c"));

    // Numbers with a suffix become singles, currencies and dates.
    const QByteArray bin = ObjectTextToBinary("object A: TA\r\n  S = 2s\r\n  C = 1.5c\r\n  D = 3D\r\n  E = 1e3\r\nend\r\n");
    // Skips the signature (4 bytes), the class name TA (length byte and 2) and the object name A
    // (length byte and 1), leaving the properties.
    const QByteArray props = bin.mid(4 + 3 + 2);
    // 2s becomes a four-byte single. A currency is a 64-bit integer, so 1.5c is rounded to 2. 3D
    // is the date suffix in upper case, with 3.0 as a double. 1e3 is an extended value: the
    // mantissa starts with FA and the exponent is 16383 + 9 = 0x4008.
    EXPECT_EQ(props.toHex(), (hex("0153") + hex("0f") + QByteArray::fromHex("00000040") + hex("0143") + hex("10")
                              + QByteArray::fromHex("0200000000000000") + hex("0144") + hex("11")
                              + QByteArray::fromHex("0000000000000840") + hex("0145") + hex("05")
                              + QByteArray::fromHex("00000000000000fa0840") + hex("0000"))
                                 .toHex());
}

TEST(ComponentStreamText, ParserErrorsNameTheLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "'object' expected on line 1"},
        {"object A: TA\r\n  X = 'open\r\nend\r\n", "Invalid string constant on line 2"},
        {"object A: TA\r\n  X 5\r\nend\r\n", "'=' expected on line 2"},
        {"object A: TA\r\n\r\n  X = {0F0}\r\nend\r\n", "Invalid binary value on line 3"},
        {"object A: TA\r\n  X = (1\r\n", "')' expected on line 3"},
        {"object A: TA\r\n  X = 99999999999999999999\r\nend\r\n", "Invalid integer value on line 2"},
        {"object A: TA\r\n  X = <foo>\r\nend\r\n", "'item' expected on line 2"},
        {"object A: TA\r\n  X = #70000\r\nend\r\n", "Invalid string constant on line 2"},
        {"object A: TA\r\n  X = 'a' + 5\r\nend\r\n", "String expected on line 2"},
    };
    for (const auto& c : cases) {
        try {
            ObjectTextToBinary(c.text);
            // Records the missing error but lets the loop go on, so the remaining rows are still
            // tested.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EParserError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Reading.

TEST(ComponentStreamReading, UnknownPropertiesOfEveryKindAreSkippedAndKept)
{
    // One unknown property per value kind, between two known ones.
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(u"TExample");
    w.writeShortString(u"Example");
    w.writeShortString(u"Text");
    w.writeString(u"before");
    QList<QByteArray> values;
    // Each value gets a writer of its own, so its exact bytes are known and can be compared with
    // what the reader kept.
    const auto value = [&](auto fill) { StreamWriter v; fill(v); values << v.data(); };
    value([](StreamWriter& v) { v.writeListBegin(); v.writeInteger(1); v.writeListBegin(); v.writeListEnd(); v.writeListEnd(); });
    value([](StreamWriter& v) { v.writeInteger(1); });
    value([](StreamWriter& v) { v.writeInteger(1000); });
    value([](StreamWriter& v) { v.writeInteger(100000); });
    value([](StreamWriter& v) { v.writeFloat(1.25); });
    value([](StreamWriter& v) { v.writeString(u"s"); });
    value([](StreamWriter& v) { v.writeIdent(u"clRed"); });
    value([](StreamWriter& v) { v.writeBoolean(false); });
    value([](StreamWriter& v) { v.writeBoolean(true); });
    value([](StreamWriter& v) { v.writeBinary("\x01\x02"); });
    value([](StreamWriter& v) { v.writeSet({QStringLiteral("a")}); });
    value([](StreamWriter& v) { v.writeString(QString(300, QLatin1Char('l'))); });
    value([](StreamWriter& v) { v.writeValue(ValueType::vaNil); });
    value([](StreamWriter& v) {
        v.writeValue(ValueType::vaCollection);
        v.writeInteger(0);
        v.writeListBegin();
        v.writeShortString(u"Q");
        v.writeInteger(2);
        v.writeListEnd();
        v.writeListEnd();
    });
    value([](StreamWriter& v) { v.writeSingle(2.0f); });
    value([](StreamWriter& v) { v.writeCurrency(5); });
    value([](StreamWriter& v) { v.writeDate(2.0); });
    value([](StreamWriter& v) { v.writeString(QString::fromUtf8("\xE6\x97\xA5")); });
    value([](StreamWriter& v) { v.writeInteger(1LL << 40); });
    value([](StreamWriter& v) { v.writeString(QString::fromUtf8("\xC3\xA4xx")); });
    value([](StreamWriter& v) { v.writeDouble(3.0); });
    value([](StreamWriter& v) { v.writeValue(ValueType::vaNull); });
    // The checks below use the number 22; adding a value kind here means changing them as well.
    ASSERT_EQ(values.size(), 22);
    for (int i = 0; i < values.size(); ++i) {
        w.writeShortString(QStringLiteral("Unknown%1").arg(i));
        // The value already has its tag, so it goes in unchanged.
        w.writeRaw(values[i]);
    }
    // This known property comes after the unknown ones on purpose. It can be read only if each
    // skip consumed exactly its own bytes; one byte too many or too few would derail everything
    // behind it.
    w.writeShortString(u"Value");
    w.writeFloat(4.5);
    w.writeListEnd();
    w.writeListEnd();

    TExample e;
    EXPECT_TRUE(LoadPersistentFromBytes(e, w.data()));
    EXPECT_EQ(e.FText, QStringLiteral("before"));
    EXPECT_EQ(e.FValue, 4.5);
    ASSERT_EQ(e.unknownProperties().size(), 22);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(e.unknownProperties()[i].value, values[i]) << i;

    // Written back after the known ones, byte for byte.
    QByteArray expected = header("TExample");
    expected += hex("0454657874") + stringValue(QStringLiteral("before"));
    expected += hex("0556616c7565");
    StreamWriter f;
    f.writeFloat(4.5);
    expected += f.data();
    for (int i = 0; i < values.size(); ++i) {
        StreamWriter n;
        n.writeShortString(QStringLiteral("Unknown%1").arg(i));
        expected += n.data() + values[i];
    }
    expected += hex("0000");
    EXPECT_EQ(SavePersistentToBytes(e, false).toHex(), expected.toHex());

    // The text form reads the same way (vaDouble comes back as vaExtended).
    TExample t;
    LoadPersistentFromBytes(t, ObjectBinaryToText(w.data()));
    EXPECT_EQ(t.FValue, 4.5);
    // Only the number is compared, since the double came back with another tag.
    EXPECT_EQ(t.unknownProperties().size(), 22);
}

TEST(ComponentStreamReading, UnknownNestedPropertiesStayWithTheirObject)
{
    // Sub is a known property, so Extra is kept by the nested object under its short name. Nowhere
    // is not known, so the root object keeps the whole dotted name. Width stays with the item it
    // was read from.
    const QByteArray text = "object Sample: TSample\r\n"
                            "  Sub.Extra = 7\r\n"
                            "  Nowhere.Deep = 'x'\r\n"
                            "  Items = <\r\n    item\r\n      Caption = 'c'\r\n      Width = 40\r\n    end>\r\n"
                            "end\r\n";
    TSample s;
    LoadPersistentFromBytes(s, text);
    ASSERT_EQ(s.FSub.unknownProperties().size(), 1);
    EXPECT_EQ(s.FSub.unknownProperties()[0].name, QStringLiteral("Extra"));
    ASSERT_EQ(s.unknownProperties().size(), 1);
    EXPECT_EQ(s.unknownProperties()[0].name, QStringLiteral("Nowhere.Deep"));
    ASSERT_EQ(s.FItems.item(0)->unknownProperties().size(), 1);
    const QByteArray again = SavePersistentToBytes(s, true);
    EXPECT_TRUE(again.contains("  Sub.Extra = 7\r\n")) << again.constData();
    EXPECT_TRUE(again.contains("  Nowhere.Deep = 'x'\r\n"));
    EXPECT_TRUE(again.contains("      Caption = 'c'\r\n      Width = 40\r\n"));
}

TEST(ComponentStreamReading, MismatchedValuesAreSkipped)
{
    // Each line but the last has a value its property cannot take: a wrong kind, an unknown name,
    // two characters for one, or 4294967296, which is beyond 32 bits. Ratio at the end shows that
    // reading goes on after them.
    const QByteArray text = "object Sample: TSample\r\n"
                            "  Count = 'text'\r\n"
                            "  Name = 12\r\n"
                            "  Kind = skMissing\r\n"
                            "  Options = [soBold, soOther]\r\n"
                            "  Flag = 1\r\n"
                            "  Letter = 'xy'\r\n"
                            "  Limit = 4294967296\r\n"
                            "  Ratio = 0.5\r\n"
                            "end\r\n";
    // The preset values differ from the defaults, so a property that was reset could be told from
    // one left alone.
    TSample s;
    s.FCount = 1;
    s.FName = QStringLiteral("keep");
    s.FKind = 2;
    s.FOptions = 2;
    LoadPersistentFromBytes(s, text);
    EXPECT_EQ(s.FCount, 1);
    EXPECT_EQ(s.FName, QStringLiteral("keep"));
    EXPECT_EQ(s.FKind, 2);
    // One unknown name rejects the whole set: the mask stays 2 and does not become 1 for the
    // soBold that was recognized.
    EXPECT_EQ(s.FOptions, 2u);
    EXPECT_FALSE(s.FFlag);
    EXPECT_EQ(s.FLetter, QLatin1Char('a'));
    EXPECT_EQ(s.FLimit, 10);
    EXPECT_EQ(s.FRatio, 0.5);
}

TEST(ComponentStreamReading, CollectionItemsReplaceOnlyWhenPresent)
{
    TSample s;
    static_cast<TSampleItem*>(s.FItems.Add())->FCaption = QStringLiteral("a");
    static_cast<TSampleItem*>(s.FItems.Add())->FCaption = QStringLiteral("b");
    // An empty collection in the stream does not clear the items already there.
    LoadPersistentFromBytes(s, QByteArray("object Sample: TSample\r\n  Items = <>\r\nend\r\n"));
    EXPECT_EQ(s.FItems.Count(), 2);
    LoadPersistentFromBytes(s, QByteArray("object Sample: TSample\r\n  Items = <\r\n    item\r\n      Caption = 'z'\r\n"
                                          "    end>\r\nend\r\n"));
    // As soon as the stream has an item, the old ones go first: one item remains, not three.
    ASSERT_EQ(s.FItems.Count(), 1);
    EXPECT_EQ(s.FItems.item(0)->FCaption, QStringLiteral("z"));
    // A string list's Strings replaces the list; properties not in the stream keep their values.
    s.FLines = QStringList{QStringLiteral("old")};
    s.FCount = 42;
    // Unlike an empty collection, an empty string list does clear its target.
    LoadPersistentFromBytes(s, QByteArray("object Sample: TSample\r\n  Lines.Strings = ()\r\nend\r\n"));
    EXPECT_TRUE(s.FLines.isEmpty());
    EXPECT_EQ(s.FCount, 42);
}

TEST(ComponentStreamReading, DamagedBinaryFailsCleanly)
{
    TSample s;
    s.FName = QStringLiteral("name");
    s.FLines = QStringList{QStringLiteral("l")};
    static_cast<TSampleItem*>(s.FItems.Add())->FCaption = QStringLiteral("c");
    const QByteArray good = SavePersistentToBytes(s, false);
    // Every truncation fails with a read error.
    for (qsizetype n = 4; n < good.size(); ++n) {
        // The cuts start after the four signature bytes, because a shorter piece can no longer be
        // recognized as binary. A fresh object is used for each one, so nothing from a partly
        // completed load carries over.
        TSample t;
        EXPECT_THROW(LoadPersistentFromBytes(t, good.left(n)), EReadError) << n;
    }
    // The lengths claim far more data than follows, for example 0x7FFFFFFF characters with a
    // single byte left, so they must be checked before memory is reserved or bytes are read. The
    // deep rows nest thousands of levels and have to be stopped by a depth limit before the
    // recursion uses up the stack.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"unknown tag", header("TExample") + hex("01581600")},
        {"huge string length", header("TExample") + hex("015814ffffff7f41")},
        {"huge wide string", header("TExample") + hex("015812ffffffff41")},
        {"huge binary", header("TExample") + hex("01580a0000008041")},
        {"short string past end", header("TExample") + hex("ff41")},
        {"trailing garbage instead of end", header("TExample") + hex("0001")},
        {"deep lists", header("TExample") + hex("0158") + QByteArray(10000, '\x01')},
        {"deep collections", header("TExample") + hex("0158") + QByteArray(5000, '\x0e').replace("\x0e", "\x0e\x01\x01\x58")},
    };
    for (const auto& c : cases) {
        TExample e;
        try {
            LoadPersistentFromBytes(e, c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const EReadError& err) {
            // All kinds of damage give the same message, so callers need not tell them apart.
            EXPECT_EQ(err.message(), QStringLiteral("Invalid stream format")) << c.what;
        }
        // The converter walks the stream without a class and must refuse the same input.
        EXPECT_THROW(ObjectBinaryToText(c.bytes), EReadError) << c.what;
    }
    // Deep text nesting is refused by the converter.
    EXPECT_THROW(ObjectTextToBinary("object A: TA\r\n  X = " + QByteArray(5000, '(')), EParserError);
}

TEST(ComponentStreamReading, PropertyNamesKeepALeadingByteOrderMark)
{
    // A name that starts with the bytes of a byte-order mark is kept whole: decoded as an empty
    // name it would be written as the end of the property list, and the stream would no longer
    // read.
    const QByteArray names[] = {"\xef\xbb\xbf", "\xef\xbb\xbfX", "\xef\xbb\xbf\xef\xbb\xbf", "A\xef\xbb\xbf"};
    for (const QByteArray& name : names) {
        StreamWriter w;
        w.writeSignature();
        w.writeShortString(u"TSample");
        w.writeShortString(u"Sample");
        // Written as raw bytes, so no text conversion can drop or change the mark before the
        // reader sees it.
        w.writeShortStringBytes(name);
        w.writeInteger(1);
        w.writeShortString(u"Count");
        w.writeInteger(5);
        w.writeListEnd();
        w.writeListEnd();
        TSample s;
        ASSERT_NO_THROW(LoadPersistentFromBytes(s, w.data())) << name.toHex().constData();
        EXPECT_EQ(s.FCount, 5) << name.toHex().constData();
        ASSERT_EQ(s.unknownProperties().size(), 1) << name.toHex().constData();
        // Compared as bytes, which shows a lost mark that would be invisible when printed.
        EXPECT_EQ(s.unknownProperties()[0].name.toUtf8(), name);
        for (const bool asText : {false, true}) {
            TSample again;
            ASSERT_NO_THROW(LoadPersistentFromBytes(again, SavePersistentToBytes(s, asText)))
                << name.toHex().constData() << (asText ? " as text" : " as binary");
            EXPECT_EQ(again.FCount, 5);
            ASSERT_EQ(again.unknownProperties().size(), 1);
            EXPECT_EQ(again.unknownProperties()[0].name.toUtf8(), name);
        }
    }
}

TEST(ComponentStreamReading, WhatLoadsIsWrittenAndReadBackInBothForms)
{
    // Nested lists under an unknown property, of the object or of a collection item, around the
    // nesting limit: both forms of a stream agree on whether it loads, and what loads is kept
    // and written back in both forms, and each written form loads again with the same value.
    // (The write-back of a usage log must never fail on what was read from it.)
    const auto binaryForm = [](bool inItem, int lists, bool scalarInside) {
        StreamWriter w;
        w.writeSignature();
        w.writeShortString(u"TSample");
        w.writeShortString(u"Sample");
        if (inItem) {
            w.writeShortString(u"Items");
            w.writeValue(ValueType::vaCollection);
            w.writeListBegin();
        }
        w.writeShortString(u"Extra");
        for (int i = 0; i < lists; ++i)
            w.writeListBegin();
        if (scalarInside)
            w.writeInteger(1);
        for (int i = 0; i < lists; ++i)
            w.writeListEnd();
        if (inItem) {
            // One end for the item's properties and one for the collection. The two ends after
            // this block close the object's properties and its child objects.
            w.writeListEnd();
            w.writeListEnd();
        }
        w.writeListEnd();
        w.writeListEnd();
        return w.data();
    };
    // Must describe the same content as binaryForm for the same arguments, since the outcomes of
    // the two forms are compared.
    const auto textForm = [](bool inItem, int lists, bool scalarInside) {
        QByteArray value = QByteArray(lists, '(') + (scalarInside ? "1" : "") + QByteArray(lists, ')');
        return "object Sample: TSample\r\n"
            + (inItem ? "  Items = <\r\n    item\r\n      Extra = " + value + "\r\n    end>\r\n"
                      : "  Extra = " + value + "\r\n")
            + "end\r\n";
    };
    // Returns the raw bytes kept for Extra, looking in the first item if there is one and
    // otherwise in the object. If the property landed in the wrong place, or is not the only
    // unknown one, a marker text is returned that the caller checks for.
    const auto extra = [](const TSample& s, bool inItem) -> QByteArray {
        const TPersistent* holder = s.FItems.Count() > 0 ? static_cast<const TPersistent*>(s.FItems.item(0)) : &s;
        if (inItem != (s.FItems.Count() > 0) || holder->unknownProperties().size() != 1)
            return QByteArray("(missing)");
        return holder->unknownProperties()[0].value;
    };
    constexpr int kLimit = StreamReader::kMaxDepth;
    for (const bool inItem : {false, true}) {
        for (const bool scalarInside : {false, true}) {
            // Six depths around the limit are tried. Up to kLimit - 4 both forms must load and
            // above kLimit neither may. In between, the levels around the value also matter, so
            // the two forms are only required to agree.
            for (int lists = kLimit - 4; lists <= kLimit + 1; ++lists) {
                const QString what = QStringLiteral("%1, %2 lists%3")
                                         .arg(inItem ? "item" : "object").arg(lists).arg(scalarInside ? ", value inside" : "");
                bool loads[2] = {};
                const QByteArray forms[2] = {binaryForm(inItem, lists, scalarInside), textForm(inItem, lists, scalarInside)};
                for (int f = 0; f < 2; ++f) {
                    TSample s;
                    try {
                        LoadPersistentFromBytes(s, forms[f]);
                        loads[f] = true;
                    } catch (const Exception&) {
                        // A refusal is a valid outcome here; loads stays false for this form and
                        // is judged after both were tried.
                        continue;
                    }
                    const QByteArray kept = extra(s, inItem);
                    EXPECT_NE(kept, QByteArray("(missing)")) << qPrintable(what);
                    for (const bool asText : {false, true}) {
                        QByteArray saved;
                        // Saving and reloading are caught separately, so a failure says which of
                        // the two steps broke and in which form.
                        try {
                            saved = SavePersistentToBytes(s, asText);
                        } catch (const Exception& e) {
                            ADD_FAILURE() << qPrintable(what) << (f ? " (text)" : " (binary)") << " not written "
                                          << (asText ? "as text: " : "as binary: ") << qPrintable(e.message());
                            continue;
                        }
                        TSample again;
                        try {
                            LoadPersistentFromBytes(again, saved);
                        } catch (const Exception& e) {
                            ADD_FAILURE() << qPrintable(what) << (f ? " (text)" : " (binary)") << " written "
                                          << (asText ? "as text" : "as binary") << " does not load: " << qPrintable(e.message());
                            continue;
                        }
                        // The kept bytes are compared, not just the success, so a chain that lost
                        // a level would be noticed.
                        EXPECT_EQ(extra(again, inItem), kept) << qPrintable(what);
                    }
                }
                EXPECT_EQ(loads[0], loads[1]) << qPrintable(what) << ": loads as binary " << loads[0] << ", as text " << loads[1];
                if (lists <= kLimit - 4) {
                    EXPECT_TRUE(loads[0] && loads[1]) << qPrintable(what);
                }
                if (lists > kLimit) {
                    EXPECT_FALSE(loads[0] || loads[1]) << qPrintable(what);
                }
                // The binary form always read this deep under the object: it still does.
                if (!inItem && lists == kLimit) {
                    EXPECT_TRUE(loads[0]) << qPrintable(what);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Collection base.

TEST(CollectionBase, OwnershipIdsAndIndexes)
{
    TSampleItems c;
    auto* a = c.Add();
    auto* b = c.Add();
    // Inserting at 0 moves the others up, giving the order x, a, b. The identity number follows
    // creation, not position, so x gets 2 although it comes first.
    auto* x = c.Insert(0);
    EXPECT_EQ(a->ID(), 0);
    EXPECT_EQ(b->ID(), 1);
    EXPECT_EQ(x->ID(), 2);
    EXPECT_EQ(x->Index(), 0);
    EXPECT_EQ(b->Index(), 2);
    EXPECT_EQ(c.FindItemID(1), b);
    EXPECT_EQ(c.FindItemID(7), nullptr);
    // Moving b to the front gives b, x, a. The items keep their numbers and only the indexes
    // change.
    b->SetIndex(0);
    EXPECT_EQ(c.GetItem(0), b);
    EXPECT_EQ(c.GetItem(1), x);
    delete x; // an item leaves its collection when freed
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.GetItem(1), a);
    c.Delete(0);
    // Only a, with number 0, is left at this point. The numbers 1 and 2 are free again, but the
    // new item still gets 3.
    EXPECT_EQ(c.Add()->ID(), 3) << "identity numbers are never reused";
    try {
        c.GetItem(5);
        ADD_FAILURE();
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (5)"));
    }
    EXPECT_THROW(c.Insert(-1), ERangeError);
}

TEST(CollectionBase, AssignCopiesItemsAndProperties)
{
    TSample s;
    s.FName = QStringLiteral("n");
    s.FSub.FDepth = 2;
    s.FLines = QStringList{QStringLiteral("l")};
    static_cast<TSampleItem*>(s.FItems.Add())->FCaption = QStringLiteral("c");
    TSample t;
    // The target starts with two items, so the count of 1 after Assign proves replacement rather
    // than appending.
    t.FItems.Add();
    t.FItems.Add();
    t.Assign(s);
    EXPECT_EQ(t.FName, QStringLiteral("n"));
    EXPECT_EQ(t.FSub.FDepth, 2);
    EXPECT_EQ(t.FLines, s.FLines);
    ASSERT_EQ(t.FItems.Count(), 1);
    EXPECT_EQ(t.FItems.item(0)->FCaption, QStringLiteral("c"));
    // The items are copies: each collection owns its own objects, and a shared pointer would be
    // freed twice.
    EXPECT_NE(t.FItems.GetItem(0), s.FItems.GetItem(0));
    TExample e;
    try {
        // The classes are unrelated, so assigning is refused with an error naming source and
        // target instead of copying whatever names match.
        e.Assign(s);
        ADD_FAILURE();
    } catch (const EConvertError& err) {
        EXPECT_EQ(err.message(), QStringLiteral("Cannot assign a TSample to a TExample"));
    }
}

// ---------------------------------------------------------------------------------------
// Files.

class PersistentFiles : public ::testing::Test {
protected:
    // Each test gets a new folder, which is removed with everything in it when the test object is
    // destroyed.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST(TemporaryName, ExtensionIsReplacedByTheProcesssOwnTag)
{
    // Only the last extension is cut, so two.dots.cfg keeps its first dot, and a dot in a folder
    // name does not count: /a.d/file stays whole.
    const struct {
        const char* in;
        const char* base;
    } cases[] = {
        {"/a/Tunelog.cfg", "/a/Tunelog"},
        {"/a/noext", "/a/noext"},
        {"/a.d/file", "/a.d/file"},
        {"/a/two.dots.cfg", "/a/two.dots"},
    };
    for (const auto& c : cases) {
        const QString name = TemporarySaveName(QString::fromLatin1(c.in));
        EXPECT_EQ(name, platform::ownTemporaryPath(QString::fromLatin1(c.base)));
        EXPECT_TRUE(name.startsWith(QString::fromLatin1(c.base) + QStringLiteral(".~tunelog-"))) << name.toStdString();
        // The process number in the name keeps two processes that save the same file from writing
        // into each other's temporary file.
        EXPECT_TRUE(name.endsWith(QStringLiteral("-%1.$$$").arg(::getpid()))) << name.toStdString();
    }
}

TEST_F(PersistentFiles, SaveAndLoadBothForms)
{
    TSample s;
    s.FName = QStringLiteral("file");
    s.FRatio = 2.5;
    const QString target = path(QStringLiteral("Settings.cfg"));
    SavePersistentToFile(s, target, true);
    // After a successful save the temporary file must have become the target, with nothing left
    // beside it.
    EXPECT_FALSE(QFile::exists(TemporarySaveName(target)));
    EXPECT_EQ(test::readFile(target), SavePersistentToBytes(s, true));
    TSample t;
    EXPECT_FALSE(LoadPersistentFromFile(t, target, kTestFileLimit));
    EXPECT_EQ(t.FName, QStringLiteral("file"));

    ::chmod(QFile::encodeName(target).constData(), 0640);
    // Saving puts a new file in place of the old one, so the mode 0640 survives only if it is
    // carried over.
    SavePersistentToFile(s, target, false);
    struct stat st {};
    ::stat(QFile::encodeName(target).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its mode";
    TSample u;
    EXPECT_TRUE(LoadPersistentFromFile(u, target, kTestFileLimit));
    EXPECT_EQ(u.FRatio, 2.5);
    EXPECT_FALSE(QFile::exists(TemporarySaveName(target)));

    const QString fresh = path(QStringLiteral("SongSelect.cfg"));
    // No file exists under this name yet, so the mode comes from the last argument.
    SavePersistentToFile(s, fresh, false, 0600);
    ::stat(QFile::encodeName(fresh).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PersistentFiles, FailedWriteLeavesTheOldFile)
{
    const QString target = path(QStringLiteral("Settings.cfg"));
    ASSERT_TRUE(test::writeFile(target, "old contents"));
    // The temporary name is taken by a folder with content, so it cannot be created.
    ASSERT_TRUE(QDir().mkpath(TemporarySaveName(target) + QStringLiteral("/x")));
    TSample s;
    // The new contents go to the temporary file first, so failing there leaves the target
    // untouched.
    EXPECT_THROW(SavePersistentToFile(s, target, true), EFileError);
    EXPECT_EQ(test::readFile(target), QByteArray("old contents"));

    // The target is a folder: the replacement fails, is reported, and the temporary file goes.
    const QString folder = path(QStringLiteral("Folder.cfg"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Folder.cfg/inner")));
    // Here writing the temporary file works and the last step fails, as a file cannot replace a
    // folder that has content. The error must be raised and the temporary file removed.
    EXPECT_THROW(SavePersistentToFile(s, folder, true), EFileError);
    EXPECT_FALSE(QFile::exists(TemporarySaveName(folder)));
}

TEST_F(PersistentFiles, ParserErrorNamesTheFile)
{
    const QString target = path(QStringLiteral("a.cfg"));
    ASSERT_TRUE(test::writeFile(target, "object A: TA\r\n  X = ]\r\nend\r\n"));
    TSample s;
    try {
        LoadPersistentFromFile(s, target, kTestFileLimit);
        ADD_FAILURE();
    } catch (const EParserError& e) {
        // The file's name, without its folder, is added to the parser's message on a line of its
        // own.
        EXPECT_EQ(e.message(), QStringLiteral("Invalid property value on line 2\r\na.cfg"));
    }
    EXPECT_THROW(LoadPersistentFromFile(s, path(QStringLiteral("missing.cfg")), kTestFileLimit), EFileError);
    // Only one of the two closing list ends is there, so the stream stops too early.
    ASSERT_TRUE(test::writeFile(target, header("TSample") + hex("00")));
    EXPECT_THROW(LoadPersistentFromFile(s, target, kTestFileLimit), EReadError);
}

TEST_F(PersistentFiles, SafeReplaceWithAndWithoutBackup)
{
    const QString target = path(QStringLiteral("t.cfg"));
    const QString repl = path(QStringLiteral("t.$$$"));
    const QString backup = path(QStringLiteral("t.bak"));
    ASSERT_TRUE(test::writeFile(repl, "one"));
    // There is no target yet: the replacement simply takes its name, and no backup is asked for.
    EXPECT_TRUE(SafeReplaceFile(target, repl, QString()));
    EXPECT_EQ(test::readFile(target), QByteArray("one"));
    EXPECT_FALSE(QFile::exists(repl));

    ASSERT_TRUE(test::writeFile(repl, "two"));
    EXPECT_TRUE(SafeReplaceFile(target, repl, backup));
    EXPECT_EQ(test::readFile(target), QByteArray("two"));
    // The backup holds the contents from just before this replacement.
    EXPECT_EQ(test::readFile(backup), QByteArray("one"));

    QString error;
    // A missing replacement must be reported with a text and must not cost the existing target.
    EXPECT_FALSE(SafeReplaceFile(target, path(QStringLiteral("missing")), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readFile(target), QByteArray("two"));
}

TEST_F(PersistentFiles, ReplaceManuallyRestoresTheTargetOnFailure)
{
    const QString target = path(QStringLiteral("t.cfg"));
    const QString repl = path(QStringLiteral("r.tmp"));
    const QString backup = path(QStringLiteral("t.bak"));
    ReplaceFileError code = ReplaceFileError::None;
    // Neither file exists yet; the missing target is what gets reported.
    EXPECT_FALSE(ReplaceFileManually(target, repl, QString(), &code));
    EXPECT_EQ(code, ReplaceFileError::FileNotFound);

    ASSERT_TRUE(test::writeFile(target, "old"));
    // Run without and with a backup name, because the old target has to be brought back in both
    // cases when the replacement cannot be moved.
    for (const QString& b : {QString(), backup}) {
        EXPECT_FALSE(ReplaceFileManually(target, repl, b, &code)); // the replacement is missing
        EXPECT_EQ(code, ReplaceFileError::UnableToMoveReplacement);
        EXPECT_EQ(test::readFile(target), QByteArray("old"));
    }
    // Only the target itself may remain: no file set aside under another name, and no backup from
    // the failed attempt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing left aside";

    ASSERT_TRUE(test::writeFile(repl, "new"));
    EXPECT_TRUE(ReplaceFileManually(target, repl, backup, &code));
    EXPECT_EQ(code, ReplaceFileError::None);
    EXPECT_EQ(test::readFile(target), QByteArray("new"));
    EXPECT_EQ(test::readFile(backup), QByteArray("old"));
    ASSERT_TRUE(test::writeFile(repl, "newer"));
    EXPECT_TRUE(ReplaceFileManually(target, repl, QString(), &code));
    EXPECT_EQ(test::readFile(target), QByteArray("newer"));
    // The target and the earlier backup are left. The replacement was moved, not copied, and the
    // run without a backup name left no extra file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(PersistentStreams, StreamsReadFromTheirPosition)
{
    TExample e;
    e.FText = QStringLiteral("s");
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("xx");
    SavePersistentToStream(e, buffer, false);
    // Moves past the two bytes written first. Loading has to start at the current position; from
    // the beginning, the xx would hide the signature.
    buffer.seek(2);
    TExample f;
    EXPECT_TRUE(LoadPersistentFromStream(f, buffer));
    EXPECT_EQ(f.FText, QStringLiteral("s"));
}

TEST(ComponentStreamReading, LongPropertyNamesAreNotTakenForValueTags)
{
    // A name of 22 or more bytes starts with a length byte beyond the value tags.
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(u"TExample");
    w.writeShortString(u"Example");
    // This name has 28 bytes, so its length byte is 0x1C. The next one has 255, the most a
    // one-byte length can hold.
    w.writeShortString(u"AVeryLongUnknownPropertyName");
    w.writeBoolean(true);
    w.writeShortString(QString(255, QLatin1Char('N')));
    w.writeInteger(1);
    w.writeShortString(u"Text");
    w.writeString(u"t");
    w.writeListEnd();
    w.writeListEnd();
    TExample e;
    LoadPersistentFromBytes(e, w.data());
    EXPECT_EQ(e.FText, QStringLiteral("t"));
    // The converters have to tell names from values in the same way, in both directions.
    EXPECT_EQ(ObjectTextToBinary(ObjectBinaryToText(w.data())), w.data());
}
