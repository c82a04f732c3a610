#include "songs/SongFileRead.h"

#include "app/TunelogTexts.h"
#include "foundation/ErrorReport.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace tunelog;

namespace {

QByteArray utf16le(const QString& text)
{
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

// One reader for every song file: whatever stands under the name is opened without waiting,
// only a regular file is read, and of one larger than any song only its head, cut after a
// line break so that it decodes as the whole would.
TEST(ReadSongFileAt, WhatStandsUnderASongsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray song = "#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n---\r\nText\r\n";
    // A head whose 8-bit and UTF-16 forms end in the middle of a line and of a character.
    QString lines;
    for (int i = 0; lines.size() < kSongFileHeadBytes; ++i)
        lines += QStringLiteral("Zeile %1 \u00FC\u20AC\r\n").arg(i);
    const QByteArray utf8Head = "#Title=Huge\r\n---\r\n" + lines.toUtf8();
    const QByteArray wideHead = utf16le(QStringLiteral("#Title=Huge\r\n---\r\n") + lines);
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        qint64 headBytes;
        TSongFileRead result;
        QByteArray bytes; // what is read ("" for none); for a head, its start
    };
    const Case cases[] = {
        {"a song", [&](const QString& p) { return test::writeFile(p, song); }, 0, TSongFileRead::Read, song},
        {"an empty file", [](const QString& p) { return test::writeFile(p, {}); }, 0, TSongFileRead::Read, {}},
        {"a song of exactly the largest size",
         [](const QString& p) { return test::writeSparseFile(p, "#Title=Full\r\n", kMaxSongFileSize); }, 0,
         TSongFileRead::Read, "#Title=Full\r\n"},
        {"a named pipe", [](const QString& p) { return test::makeNotASongFile(p, "fifo"); }, 0,
         TSongFileRead::NotASongFile, {}},
        {"a link to /dev/zero", [](const QString& p) { return test::makeNotASongFile(p, "zero"); }, 0,
         TSongFileRead::NotASongFile, {}},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }, 0, TSongFileRead::NotASongFile, {}},
        {"nothing", [](const QString&) { return true; }, 0, TSongFileRead::Failed, {}},
        {"one byte too large, no head asked for",
         [&](const QString& p) { return test::writeSparseFile(p, song, kMaxSongFileSize + 1); }, 0,
         TSongFileRead::TooLarge, {}},
        {"too large, UTF-8 head",
         [&](const QString& p) { return test::writeSparseFile(p, utf8Head, 4 * kMaxSongFileSize); }, kSongFileHeadBytes,
         TSongFileRead::TooLarge, "#Title=Huge\r\n---\r\nZeile 0 "},
        {"too large, UTF-16 head",
         [&](const QString& p) { return test::writeSparseFile(p, wideHead, 4 * kMaxSongFileSize); }, kSongFileHeadBytes,
         TSongFileRead::TooLarge, wideHead.left(40)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("s%1.sng").arg(n++));
        ASSERT_TRUE(c.make(path));
        const test::FifoRescue rescue(path);
        QByteArray bytes = "stale";
        QElapsedTimer took;
        took.start();
        const TSongFileBytes r = ReadSongFileAt(AT_FDCWD, QFile::encodeName(path).constData(), bytes, c.headBytes);
        EXPECT_LT(took.elapsed(), test::kReturnsAtOnceMs);
        EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer";
        EXPECT_EQ(int(r.Result), int(c.result));
        if (c.result == TSongFileRead::Failed) {
            EXPECT_EQ(r.Error, ENOENT);
        }
        if (c.result == TSongFileRead::NotASongFile || c.result == TSongFileRead::Failed || c.headBytes == 0) {
            if (c.result == TSongFileRead::Read)
                EXPECT_TRUE(bytes.startsWith(c.bytes));
            else
                EXPECT_TRUE(bytes.isEmpty());
            continue;
        }
        // The head: within the bound, whole lines, decoded as the whole file would be.
        EXPECT_LE(bytes.size(), c.headBytes);
        EXPECT_GT(bytes.size(), c.headBytes - 100);
        EXPECT_TRUE(bytes.startsWith(c.bytes));
        platform::TextEncoding encoding{};
        const QString text = platform::decodeText(bytes, &encoding);
        EXPECT_NE(encoding, platform::TextEncoding::Ansi);
        EXPECT_TRUE(text.endsWith(QStringLiteral("\u00FC\u20AC\r\n"))) << text.right(20).toStdString();
        EXPECT_TRUE(lines.contains(text.mid(18, 200)));
    }
}

// The scan lists a song larger than any song file (from its head) and passes over what is no
// song file; the song file object refuses a named pipe at once with a message naming it.
TEST(ReadSongFileAt, TheScanAndTheSongFileObject)
{
    installLanguage(QStringLiteral("English"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("a.sng")), "#Title=A\r\n---\r\n"));
    ASSERT_TRUE(test::writeSparseFile(dir.filePath(QStringLiteral("huge.sng")), "#Title=Huge\r\n---\r\n",
                                      16 * kMaxSongFileSize));
    const QString fifo = dir.filePath(QStringLiteral("fifo.sng"));
    ASSERT_TRUE(test::makeNotASongFile(fifo, "fifo"));
    ASSERT_TRUE(test::makeNotASongFile(dir.filePath(QStringLiteral("zero.sng")), "zero"));
    TSongsDataModule tables;
    tables.AddUpdateAllSongs(dir.path(), nullptr);
    QStringList titles;
    for (int r = 0; r < tables.SongsMemTable().recordCount(); ++r)
        titles << tables.SongsMemTable().record(r).text(SongField::Title);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("A"), QStringLiteral("Huge")}));

    const test::FifoRescue rescue(fifo);
    TSimpleSNG song;
    QElapsedTimer took;
    took.start();
    try {
        song.LoadFromFile(fifo);
        ADD_FAILURE() << "read";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(u'"' + fifo + u'"')) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("is not a song file"))) << e.message().toStdString();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not refused as no song file: " << ExceptionMessage(e).toStdString();
    }
    EXPECT_LT(took.elapsed(), test::kReturnsAtOnceMs);
    EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer";
    EXPECT_TRUE(test::isNotASongFile(fifo, "fifo"));
}
