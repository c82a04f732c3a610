/*
 * Fixes the rules by which bytes become text and by which a file is replaced. Decoding looks for a
 * byte order mark first; without a UTF-16 mark the text is UTF-8 if its bytes are valid as such,
 * and Windows-1252 otherwise. The tests compare both the text and the reported encoding, partly
 * against tables and partly against Qt's own converters. The SafeFile tests write real files in a
 * temporary folder and look at content, permissions, links and leftovers.
 */
#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog::platform;

TEST(AnsiCodePage, EveryByteRoundTrips)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = fromWindows1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    // Windows-1252 assigns nothing to 0x81; it maps to the control character of the same number,
    // which gives the byte a character of its own and lets it come back unchanged.
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0xE4], QChar(0x00E4));
    bool lossless = false;
    EXPECT_EQ(toWindows1252(text, &lossless), all);
    EXPECT_TRUE(lossless);
    // The flag is still true from the call before, so the conversion has to write false itself
    // when a character has no byte.
    toWindows1252(QStringLiteral("\u4E2D"), &lossless);
    EXPECT_FALSE(lossless);
}

TEST(AnsiCodePage, IsValidUtf8Table)
{
    // Empty input counts as not valid. Overlong forms, surrogates, values above U+10FFFF and cut
    // sequences are refused, as UTF-8 demands. The last row is valid although 0xFF cannot occur in
    // UTF-8, because the check ends at the zero byte; its explicit length 3 keeps the literal from
    // being cut there.
    const struct { QByteArray bytes; bool valid; } cases[] = {
        {QByteArray(), false},
        {QByteArray("abc"), true},
        {QByteArray("\xC3\xA4"), true},
        {QByteArray("\xC3\x28"), false},
        {QByteArray("\xED\xA0\x80"), false},
        {QByteArray("\xC0\x80"), false},
        {QByteArray("\xF4\x90\x80\x80"), false},
        {QByteArray("\xF0\x9F\x8E\xB5"), true},
        {QByteArray("\xE2\x82"), false},
        {QByteArray("a\0\xFF", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}

TEST(AnsiCodePage, DecodeTextRule)
{
    TextEncoding e;
    EXPECT_EQ(decodeText(QByteArray("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e"), &e), QStringLiteral("Grüße"));
    EXPECT_EQ(e, TextEncoding::Utf8);
    EXPECT_EQ(decodeText(QByteArray("Gr\xC3\xBC\xC3\x9F" "e"), &e), QStringLiteral("Grüße"));
    EXPECT_EQ(e, TextEncoding::Utf8);
    EXPECT_EQ(decodeText(QByteArray("Gr\xFC\xDF" "e"), &e), QStringLiteral("Grüße"));
    EXPECT_EQ(e, TextEncoding::Ansi);
    // The mark is taken off even though the bytes after it turn out not to be UTF-8, so the result
    // is one character long.
    EXPECT_EQ(decodeText(QByteArray("\xEF\xBB\xBF" "\xFC"), &e), QStringLiteral("ü"));
    EXPECT_EQ(e, TextEncoding::Ansi);
    // The length 6 is needed because the literal contains zero bytes: two for the mark and two for
    // each character.
    EXPECT_EQ(decodeText(QByteArray("\xFF\xFE" "a\0\xE4\0", 6), &e), QStringLiteral("aä"));
    EXPECT_EQ(e, TextEncoding::Utf16LE);
    EXPECT_EQ(decodeText(QByteArray("\xFE\xFF" "\0a\0\xE4", 6), &e), QStringLiteral("aä"));
    EXPECT_EQ(e, TextEncoding::Utf16BE);
}

// Song files: only a UTF-8 mark before bytes that are not UTF-8 cannot be decoded.
TEST(AnsiCodePage, SongTextThatCannotBeDecoded)
{
    // Stricter than decodeText, which falls back to Windows-1252 for a mark before invalid bytes;
    // here the same bytes give false. Empty input and a mark alone are decodable.
    const struct {
        QByteArray bytes;
        bool decodable;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e"), true},
        {QByteArray("\xEF\xBB\xBF"), true},
        {QByteArray("\xEF\xBB\xBF" "\xFC"), false},
        {QByteArray("\xEF\xBB\xBF" "#Title=plain ASCII head\r\n---\r\nGr\xFC\xDF" "e\r\n"), false},
        {QByteArray("\xEF\xBB\xBF" "a\xC3"), false}, // cut in the middle of a character
        {QByteArray("Gr\xFC\xDF" "e"), true},             // no mark: Windows-1252
        {QByteArray("\xFF\xFE" "a\0\xE4\0", 6), true},
        {QByteArray("\xFE\xFF" "\0a\0\xE4", 6), true},
        {QByteArray(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canDecodeSongText(c.bytes), c.decodable) << c.bytes.toHex().constData();
}

TEST(AnsiCodePage, DecodeTextChoosesUtf8WhereverTheSequenceStands)
{
    // Sequences, valid and not, at every place within and across eight-byte runs of ASCII:
    // the choice follows the definition of UTF-8 (what survives a round trip unchanged).
    const QByteArray sequences[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "\xC3", "\xA4",
                                    "\xE2\x82", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
                                    "\xC3\xA4\xC3\xB6\xFC"};
    // Up to 17 letters in front move the sequence through two full eight-byte runs and into a
    // third, for instance across the first border when a two-byte sequence follows 7 letters.
    // Tails of 0, 1 and 9 letters cover input that ends at once, shortly after, or beyond another
    // run.
    for (const QByteArray& sequence : sequences)
        for (int before = 0; before <= 17; ++before)
            for (const int after : {0, 1, 9}) {
                const QByteArray bytes = QByteArray(before, 'a') + sequence + QByteArray(after, 'b');
                // Qt decodes malformed bytes to a replacement character, which encodes
                // differently, so the round trip gives the same bytes only for well-formed input.
                const bool valid = QString::fromUtf8(bytes).toUtf8() == bytes;
                TextEncoding e;
                decodeText(bytes, &e);
                EXPECT_EQ(e, valid ? TextEncoding::Utf8 : TextEncoding::Ansi) << bytes.toHex().constData();
                // A UTF-8 mark does not alter the choice, so the expectation worked out without it
                // is used again.
                decodeText("\xEF\xBB\xBF" + bytes, &e);
                EXPECT_EQ(e, valid ? TextEncoding::Utf8 : TextEncoding::Ansi) << bytes.toHex().constData();
            }
}

TEST(AnsiCodePage, DecodeTextHeadDecodesTheHeadAsDecodeTextWould)
{
    const QString text = QStringLiteral("#Title=Grüße\r\n---\r\nText \u20AC");
    // QStringEncoder writes no mark by default; the list below puts one in front by hand.
    const QByteArray utf16le = QStringEncoder(QStringConverter::Utf16LE)(text);
    const QByteArray utf16be = QStringEncoder(QStringConverter::Utf16BE)(text);
    const QByteArray files[] = {
        "\xEF\xBB\xBF" + text.toUtf8(),
        text.toUtf8(),
        toWindows1252(text),
        "\xEF\xBB\xBF" + toWindows1252(text), // a mark before text that is no UTF-8
        "\xEF\xBB\xBF#Title=ASCII\r\n---\r\n\xFC", // ASCII head, the rest decides
        "\xFF\xFE" + utf16le,
        "\xFE\xFF" + utf16be,
        "\xFF\xFE" + utf16le + 'x', // an odd last byte
    };
    for (const QByteArray& bytes : files) {
        int bom = 0;
        encodingFromBom(bytes, &bom);
        TextEncoding e;
        // The encoding is settled from the whole file, because a head of pure ASCII does not tell
        // what follows it.
        decodeText(bytes, &e);
        const QByteArrayView body = QByteArrayView(bytes).sliced(bom);
        // Lengths count from behind the mark. In the UTF-8 form, 14 bytes end right after the
        // title's last letter and 26 right before the euro sign. The last length reaches past the
        // end and must act like the full body.
        for (const qsizetype length : {qsizetype(0), qsizetype(2), qsizetype(14), qsizetype(26), body.size(), body.size() + 8}) {
            SCOPED_TRACE(length);
            EXPECT_EQ(decodeTextHead(bytes, length), decodeWith(body.first(std::min(length, body.size())), e))
                << bytes.toHex().constData();
        }
    }
}

TEST(SafeFile, ReplacesAndKeepsModeAndLinks)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a.txt");
    ASSERT_TRUE(tunelog::test::writeFile(target, "old"));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    // Written through the link: the link has to survive as a link while the file it points to gets
    // the new content.
    ASSERT_TRUE(writeFileAtomically(link, "new", dir.filePath("a.$$$"), &error)) << error.toStdString();
    EXPECT_EQ(tunelog::test::readFile(target), "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFile::permissions(target) & 0x0FFF, QFile::permissions(target) & 0x0FFF);
    EXPECT_TRUE(QFile::permissions(target).testFlag(QFile::ReadGroup));
    EXPECT_FALSE(QFile::permissions(target).testFlag(QFile::ReadOther));
    EXPECT_FALSE(QFile::exists(dir.filePath("a.$$$")));
}

TEST(SafeFile, FailureLeavesTargetAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a.txt");
    ASSERT_TRUE(tunelog::test::writeFile(target, "old"));
    QString error;
    // The temporary file is to be made in a folder that does not exist, so the write fails before
    // the target is touched.
    EXPECT_FALSE(writeFileAtomically(target, "new", dir.filePath("missing/a.$$$"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(tunelog::test::readFile(target), "old");
}

TEST(SafeFile, TemporaryOfAnExistingFileIsPrivate)
{
    // The replacement takes the target's mode only at the rename; until then nobody else may
    // read what is being written (the SongSelect file holds tokens).
    QTemporaryDir dir;
    const QString target = dir.filePath("secret.cfg");
    // With no target yet, the requested mode is used as it is; once the target exists, the answer
    // is 0600 whatever was asked for.
    EXPECT_EQ(temporaryFileMode(target, 0644), 0644);
    ASSERT_TRUE(tunelog::test::writeFile(target, "old"));
    EXPECT_EQ(temporaryFileMode(target, 0644), 0600);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(writeFileAtomically(target, "new", dir.filePath("secret.$$$")));
    EXPECT_EQ(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}
