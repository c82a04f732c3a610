// Text streams and their encodings, the UTF-8 check, and the trash.
#include "foundation/QKFileUtils.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tunelog;
using ::testing::ElementsAre;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

struct OpenBuffer {
    explicit OpenBuffer(const QByteArray& bytes, qint64 pos = 0) : data(bytes), buf(&data)
    {
        buf.open(QIODevice::ReadOnly);
        buf.seek(pos);
    }
    QByteArray data;
    QBuffer buf;
};

TEST(Utf8Check, StrictTable)
{
    struct Case {
        const char* hex;
        bool valid;
    } cases[] = {
        {"41", true},
        {"00", true},           // the empty zero-terminated text
        {"c3a4", true},         // ä
        {"f09f8eb5", true},     // U+1F3B5
        {"4100c328", true},     // the check ends at the first 0 byte
        {"c328", false},        // bad continuation byte
        {"eda080", false},      // encoded surrogate
        {"c080", false},        // overlong 0
        {"e08080", false},      // overlong 3-byte form
        {"f4908080", false},    // above U+10FFFF
        {"f8888080", false},    // 5-byte lead
        {"80", false},          // continuation byte as lead
        {"c3", false},          // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUTF8(hex(c.hex)), c.valid) << c.hex;
    // A buffer without any byte is not valid; an empty stream is (ten 0 bytes get appended).
    EXPECT_FALSE(IsValidUTF8(QByteArrayView()));
    OpenBuffer empty({});
    EXPECT_TRUE(StreamIsUTF8(&empty.buf));
}

TEST(Utf8Check, StreamChecksTheRestAndRestoresThePosition)
{
    struct Case {
        const char* hex;
        qint64 pos;
        bool valid;
    } cases[] = {
        {"c328", 0, false},
        {"eda080", 0, false},
        {"c080", 0, false},
        {"ffc3a4", 1, true},    // only the bytes from the position on count
        {"c3a400ff", 0, true},  // nothing after a 0 byte is looked at
    };
    for (const auto& c : cases) {
        OpenBuffer b(hex(c.hex), c.pos);
        EXPECT_EQ(StreamIsUTF8(&b.buf), c.valid) << c.hex;
        EXPECT_EQ(b.buf.pos(), c.pos) << c.hex;
    }
}

TEST(EncodingDetection, ByteOrderMarksInOrderAndPositionKept)
{
    struct Case {
        const char* hex;
        TEncoding expected;
    } cases[] = {
        {"efbbbf41", TEncoding::Utf8},
        {"fffe4100", TEncoding::Utf16LE},
        {"feff0041", TEncoding::Utf16BE},
        {"fffe", TEncoding::Utf16LE},
        {"efbb", TEncoding::Ansi},
        {"41c3a4", TEncoding::Ansi},
        {"", TEncoding::Ansi},
    };
    for (const auto& c : cases) {
        OpenBuffer b(QByteArray("xy") + hex(c.hex), 2);
        EXPECT_EQ(DetectStreamEncoding(&b.buf), c.expected) << c.hex;
        EXPECT_EQ(b.buf.pos(), 2) << c.hex;
    }
}

TEST(StreamText, DecodesByMarkAndNormalisesLineEnds)
{
    struct Case {
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb\rc\r\nd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\xe4\x80", QStringLiteral("\u00e4\u20ac\r\n")},                        // no mark: Windows-1252
        {"\xc3\xa4", QStringLiteral("\u00c3\u00a4\r\n")},                        // even when it is valid UTF-8
        {"\xef\xbb\xbf\xc3\xa4\n", QStringLiteral("\u00e4\r\n")},               // UTF-8 mark
        {QByteArray("\xff\xfe\xe4\x00\n\x00", 6), QStringLiteral("\u00e4\r\n")}, // UTF-16 LE
        {QByteArray("\xfe\xff\x00\xe4\x00\r", 6), QStringLiteral("\u00e4\r\n")}, // UTF-16 BE
    };
    for (const auto& c : cases) {
        OpenBuffer b(c.bytes);
        EXPECT_EQ(StreamToText(&b.buf), c.expected) << c.bytes.toHex().constData();
    }
    OpenBuffer tail("skip\nme", 5);
    EXPECT_EQ(StreamToText(&tail.buf), "me\r\n");
}

TEST(LoadStrings, OneRuleForOutsideText)
{
    struct Case {
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"Gr\xfc\xdf" "e\r\nzwei", {QStringLiteral("Gr\u00fc\u00dfe"), "zwei"}},          // Windows-1252 umlauts
        {"Gr\xc3\xbc\xc3\x9f" "e\n", {QStringLiteral("Gr\u00fc\u00dfe")}},                // valid UTF-8 without mark
        {"\xef\xbb\xbf" "a\xc3\xa4\r\n\r\nb", {QStringLiteral("a\u00e4"), "", "b"}},       // UTF-8 mark
        {"\xef\xbb\xbf" "\xfc\x80", {QStringLiteral("\u00fc\u20ac")}},                     // mark + invalid: Windows-1252
        {QByteArray("\xff\xfe" "a\0\n\0b\0", 8), {"a", "b"}},                             // UTF-16 LE
        {"", {}},
    };
    for (const auto& c : cases) {
        OpenBuffer b(c.bytes);
        QStringList list{"old"};
        LoadStringsDetectEncoding(list, &b.buf);
        EXPECT_EQ(list, c.expected) << c.bytes.toHex().constData();
    }
}

class Trash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        ASSERT_TRUE(trash.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }
    QStringList trashed() const { return QDir(trash + "/files").entryList(QDir::Files | QDir::System); }

    QTemporaryDir dir;
    QString trash;
};

TEST_F(Trash, MovesExactlyTheNamedFile)
{
    // "*" is an ordinary character: the pattern-like name is trashed, its look-alikes stay.
    const QString star = dir.filePath("a*.sng");
    const QString other = dir.filePath("ab.sng");
    ASSERT_TRUE(test::writeFile(star, "star"));
    ASSERT_TRUE(test::writeFile(other, "other"));

    EXPECT_TRUE(DeleteToRecycleBin(star, true, true));
    EXPECT_FALSE(QFile::exists(star));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_THAT(trashed(), ElementsAre("a*.sng"));
    EXPECT_EQ(test::readFile(trash + "/files/a*.sng"), "star");
    EXPECT_TRUE(QFile::exists(trash + "/info/a*.sng.trashinfo"));
}

TEST_F(Trash, RefusesWhatIsNotAnExistingFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QStringList before = trashed();
    EXPECT_FALSE(DeleteToRecycleBin(dir.filePath("missing.sng")));
    EXPECT_FALSE(DeleteToRecycleBin(dir.filePath("*")));
    EXPECT_FALSE(DeleteToRecycleBin(dir.filePath("folder")));
    EXPECT_FALSE(DeleteToRecycleBin(QString()));
    EXPECT_TRUE(QDir(dir.path()).exists("folder"));
    EXPECT_EQ(trashed(), before);
}

} // namespace
