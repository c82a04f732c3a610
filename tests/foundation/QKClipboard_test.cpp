// The program's clipboard on the offscreen platform (an in-process clipboard): file lists,
// drop effects, web addresses and persistent objects.
#include "foundation/gui/QKClipboard.h"
#include "foundation/Exceptions.h"
#include "foundation/QKPersistent.h"
#include "platform/FileNameBytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunelog {

// Two properties of different types, a string and a number, let the round trip show that both
// survive. The class name has the same 14 characters as TClipboardSing except for one in the
// second half, so a class test that compared only lengths or leading characters would confuse the
// two.
class TClipboardSong : public TPersistent {
    TUNELOG_PERSISTENT(TClipboardSong)
public:
    QString FTitle;
    qint32 FNumber = 0;
};

// Has a "Title" property like TClipboardSong, so loading a song into it by mistake would show up
// as a changed FTitle.
class TClipboardSing : public TPersistent {
    TUNELOG_PERSISTENT(TClipboardSing)
public:
    QString FTitle;
};

const PersistentClass& TClipboardSong::staticClass()
{
    // The static local is built on the first call, and the same description is returned from then
    // on, so references to it stay valid while the program runs.
    static const PersistentClass cls = ClassBuilder<TClipboardSong>("TClipboardSong", &TPersistent::staticClass())
                                           .property("Title", &TClipboardSong::FTitle)
                                           .property("Number", &TClipboardSong::FNumber)
                                           .build();
    return cls;
}

const PersistentClass& TClipboardSing::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TClipboardSing>("TClipboardSing", &TPersistent::staticClass())
                                           .property("Title", &TClipboardSing::FTitle)
                                           .build();
    return cls;
}

} // namespace tunelog

using namespace tunelog;
using ::testing::ElementsAre;

namespace {

QClipboard* cb() { return QGuiApplication::clipboard(); }

// Gives the bytes of a string as UTF-16 with the low byte first on any host, without a terminator:
// "A" becomes 41 00. Tests that need a terminator append two zero bytes themselves.
QByteArray utf16le(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        char b[2];
        qToLittleEndian<quint16>(c.unicode(), b);
        out.append(b, 2);
    }
    return out;
}

// Replaces the whole clipboard content with this one format. The clipboard takes ownership of the
// QMimeData, so it must not be deleted here.
void putOnClipboard(const QString& format, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(format, bytes);
    cb()->setMimeData(data);
}

// Reads the drop effect as a 32-bit little-endian number. A missing format gives an empty array,
// so the size test fails and 0xDEAD comes back, which matches neither effect the tests expect (1
// for copy, 2 for cut).
quint32 effectOnClipboard()
{
    const QByteArray b = cb()->mimeData()->data(TQKClipboard::PreferredDropEffectFormat());
    return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : 0xDEAD;
}

TEST(FileClipboard, CopyAndCutPutTheNamesAndTheEffect)
{
    TQKClipboard clip;
    // The second name holds umlauts, a space and a "#". Unescaped, the "#" would begin a URL
    // fragment and cut the file name short.
    const QStringList files{"/songs/a.sng", "/songs/Gr\u00fc\u00dfe #2.sng"};

    clip.CopyFilesToClipboard(files);
    const QMimeData* data = cb()->mimeData();
    EXPECT_THAT(data->urls(), ElementsAre(QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])));
    EXPECT_EQ(effectOnClipboard(), 1u);
    // A copy carries the file managers' list too, marked "copy", and no cut mark.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              "copy\n" + QUrl::fromLocalFile(files[0]).toEncoded() + "\n" + QUrl::fromLocalFile(files[1]).toEncoded());
    EXPECT_FALSE(data->hasFormat("application/x-kde-cutselection"));

    clip.CutFilesToClipboard(files);
    // Fetched again because the cut replaced the clipboard content, and the earlier pointer
    // belonged to the old content.
    data = cb()->mimeData();
    EXPECT_EQ(effectOnClipboard(), 2u);
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              "cut\n" + QUrl::fromLocalFile(files[0]).toEncoded() + "\n" + QUrl::fromLocalFile(files[1]).toEncoded());
    EXPECT_EQ(data->data("application/x-kde-cutselection"), "1");

    // The old entry shows that reading replaces the list instead of appending to it.
    QStringList got{"stale"};
    quint32 effect = 0;
    EXPECT_TRUE(clip.GetFilesFromClipboard(got, effect));
    EXPECT_EQ(got, files);
    EXPECT_EQ(effect, 2u);
}

TEST(FileClipboard, UrlsCarryTheBytesOfNamesThatAreNotUtf8)
{
    // "Café.sng" named in Windows-1252 on disk: the URL must name those bytes, not the UTF-8
    // form of the shown name, or a file manager pasting it finds nothing.
    const QString shown = QStringLiteral("/songs/old/Caf\u00e9 #1.sng");
    // Must come before the copy: this links the shown name to its bytes on disk. From then on the
    // é is written as %E9, while the ü of the second file, which has no remembered bytes, goes out
    // as its UTF-8 form %C3%BC.
    platform::RememberFileNameBytes(shown, QByteArray("/songs/old/Caf\xE9 #1.sng"));
    TQKClipboard clip;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        if (cut)
            clip.CutFilesToClipboard(QStringList{shown, "/songs/Gr\u00fc\u00dfe.sng"});
        else
            clip.CopyFilesToClipboard(QStringList{shown, "/songs/Gr\u00fc\u00dfe.sng"});
        const QMimeData* data = cb()->mimeData();
        // The two formats differ in their line ends: the URI list closes every line with CR LF,
        // the file managers' list puts a single LF between lines and none after the last.
        EXPECT_EQ(data->data("text/uri-list"),
                  "file:///songs/old/Caf%E9%20%231.sng\r\nfile:///songs/Gr%C3%BC%C3%9Fe.sng\r\n");
        EXPECT_EQ(data->data("x-special/gnome-copied-files"),
                  QByteArray(cut ? "cut" : "copy") + "\nfile:///songs/old/Caf%E9%20%231.sng\nfile:///songs/Gr%C3%BC%C3%9Fe.sng");

        // Read back (a paste into this program) it is the shown name, opened by its bytes.
        QStringList got;
        quint32 effect = 0;
        EXPECT_TRUE(clip.GetFilesFromClipboard(got, effect));
        EXPECT_THAT(got, ElementsAre(shown, "/songs/Gr\u00fc\u00dfe.sng"));
    }

    // Such a URL from another program is read the way the scan reads the name.
    auto* data = new QMimeData;
    data->setData("text/uri-list", "file:///archive/Ni%F1o.sng\r\n");
    cb()->setMimeData(data);
    QStringList got;
    quint32 effect = 0;
    EXPECT_TRUE(clip.GetFilesFromClipboard(got, effect));
    EXPECT_THAT(got, ElementsAre(QStringLiteral("/archive/Ni\u00f1o.sng")));
    // No bytes were remembered for this name beforehand, so reading the URL must itself have
    // recorded that the ñ stands for the single byte F1.
    EXPECT_EQ(platform::EncodeFileName(got.value(0)), QByteArray("/archive/Ni\xF1o.sng"));
}

TEST(FileClipboard, TextFormWithAndWithoutTerminators)
{
    TQKClipboard clip;
    // The zero characters are added one by one because a string literal would end at the first of
    // them. With none, one or two at the end, the list must hold two names and no empty third one.
    for (const QString& text : {QString("/x/a.sng") + QChar(0) + "/x/b.sng",
                                QString("/x/a.sng") + QChar(0) + "/x/b.sng" + QChar(0),
                                QString("/x/a.sng") + QChar(0) + "/x/b.sng" + QChar(0) + QChar(0)}) {
        clip.CopyFilesToClipboard(text);
        QStringList got;
        quint32 effect = 0;
        EXPECT_TRUE(clip.GetFilesFromClipboard(got, effect));
        EXPECT_THAT(got, ElementsAre("/x/a.sng", "/x/b.sng"));
        EXPECT_EQ(effect, 1u);
    }
}

TEST(FileClipboard, EmptyListLeavesTheClipboardAlone)
{
    TQKClipboard clip;
    cb()->setText("keep me");
    clip.CopyFilesToClipboard(QStringList{});
    clip.CutFilesToClipboard(QStringList{});
    EXPECT_EQ(cb()->text(), "keep me");

    // A failed read still resets both outputs: the list is emptied and the effect goes from 7 to
    // 0.
    QStringList got{"stale"};
    quint32 effect = 7;
    EXPECT_FALSE(clip.GetFilesFromClipboard(got, effect));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(effect, 0u);
}

TEST(FileClipboard, NestedOpenWritesOnceAtTheOutermostClose)
{
    TQKClipboard clip;
    cb()->setText("before");
    clip.Open();
    clip.Open();
    // With two Opens pending the copy is only held back. The first Close leaves one Open
    // outstanding, so the old text is still there; the second one writes.
    clip.CopyFilesToClipboard(QStringList{"/a.sng"});
    clip.Close();
    EXPECT_EQ(cb()->text(), "before");
    clip.Close();
    EXPECT_NE(cb()->text(), "before");
    EXPECT_EQ(effectOnClipboard(), 1u);
    clip.Close(); // an unmatched Close is harmless
}

TEST(FileClipboard, EffectsOfOtherProgramsAndDropTargets)
{
    TQKClipboard clip;
    // A file manager's cut without our own effect format.
    auto* data = new QMimeData;
    // The web address is no local file and must be dropped from the result.
    data->setUrls({QUrl::fromLocalFile("/m/x.sng"), QUrl("https://example.org/")});
    data->setData("x-special/gnome-copied-files", "cut\nfile:///m/x.sng");
    cb()->setMimeData(data);
    QStringList got;
    quint32 effect = 0;
    EXPECT_TRUE(clip.GetFilesFromClipboard(got, effect));
    EXPECT_THAT(got, ElementsAre("/m/x.sng"));
    EXPECT_EQ(effect, 2u);

    QMimeData performed;
    EXPECT_EQ(TQKClipboard::CheckPerformedDropEffect(&performed), 0xFFFFFFFFu);
    // The sizes are given because the data contains zero bytes. Two bytes are too few for a 32-bit
    // effect and count as no answer; of five bytes the first four give 2 and the fifth is ignored.
    performed.setData(TQKClipboard::PerformedDropEffectFormat(), QByteArray("\x02\x00", 2));
    EXPECT_EQ(TQKClipboard::CheckPerformedDropEffect(&performed), 0xFFFFFFFFu);
    performed.setData(TQKClipboard::PerformedDropEffectFormat(), QByteArray("\x02\x00\x00\x00\x09", 5));
    EXPECT_EQ(TQKClipboard::CheckPerformedDropEffect(&performed), 2u);
}

TEST(UrlClipboard, AddressFormats)
{
    TQKClipboard clip;
    // White space around the address is trimmed and the text ends at the first zero character, so
    // "junk" is never seen.
    putOnClipboard(TQKClipboard::UrlFormat(), utf16le(" \thttps://songs.example/1\r\n") + QByteArray(2, 0) + utf16le("junk"));
    EXPECT_EQ(clip.GetURL(), "https://songs.example/1");

    auto* data = new QMimeData;
    data->setUrls({QUrl("https://songs.example/2")});
    cb()->setMimeData(data);
    EXPECT_EQ(clip.GetURL(), "https://songs.example/2");

    // A file URL is not reported as a web address; the result is empty.
    clip.CopyFilesToClipboard(QStringList{"/a.sng"});
    EXPECT_EQ(clip.GetURL(), QString());
}

TEST(PersistentClipboard, RoundTripAndClassTests)
{
    TQKClipboard clip;
    TClipboardSong song;
    song.FTitle = "Amazing Grace";
    song.FNumber = 22025;
    clip.SavePersistentToClipBoard(song);

    EXPECT_TRUE(clip.HasFormat(song));
    EXPECT_TRUE(clip.HasFormat(TClipboardSong::staticClass()));
    EXPECT_FALSE(clip.HasFormat(TClipboardSing::staticClass())); // differs in the second half only
    // The start of a class name is no match; the whole name up to the colon has to agree.
    EXPECT_FALSE(clip.HasPersistentFormat("TClipboard"));
    EXPECT_EQ(clip.PersistentClassName(), "TClipboardSong");
    // "TClipboardSong:" has 15 characters, so left(30) keeps just the UTF-16 prefix. The object
    // data behind it is written in single bytes.
    EXPECT_TRUE(cb()->mimeData()->data(clip.CF_PERSISTENT()).startsWith(utf16le("TClipboardSong:TPF0").left(30)));

    TClipboardSong copy;
    clip.LoadPersistentFromClipBoard(copy);
    EXPECT_EQ(copy.FTitle, "Amazing Grace");
    EXPECT_EQ(copy.FNumber, 22025);

    // Data of another class is left alone.
    TClipboardSing other;
    other.FTitle = "unchanged";
    clip.LoadPersistentFromClipBoard(other);
    EXPECT_EQ(other.FTitle, "unchanged");

    cb()->setText("plain");
    EXPECT_EQ(clip.PersistentClassName(), QString());
    EXPECT_FALSE(clip.HasFormat(song));
}

TEST(PersistentClipboard, DamagedDataIsRefused)
{
    TQKClipboard clip;
    TClipboardSong song;
    const QByteArray prefix = utf16le("TClipboardSong:");
    const QByteArray cases[] = {
        prefix,                                             // nothing behind the prefix
        prefix + "TPF0",                                    // cut short
        prefix + QByteArray("TPF0\x0eTClipboardSong\x0dTClipboardSon", 33),
        prefix + QByteArray("TPF0\x01X\x01Y\x05Title\x06\xff\xff\xff\x7f", 19), // huge length
        prefix + "object ClipboardSong: TClipboardSong\r\nend\r\n", // the text form is not accepted here
    };
    for (const QByteArray& bytes : cases) {
        putOnClipboard(clip.CF_PERSISTENT(), bytes);
        // Prints the bytes in hex on failure, which identifies the case in the loop.
        EXPECT_THROW(clip.LoadPersistentFromClipBoard(song), EReadError) << bytes.toHex().constData();
    }
    // No ":" among the first 255 characters.
    putOnClipboard(clip.CF_PERSISTENT(), utf16le(QString(300, 'A') + ":"));
    EXPECT_EQ(clip.PersistentClassName(), QString());
}

TEST(ProgramClipboard, OneInstanceUntilItIsDestroyed)
{
    TQKClipboard* a = QKClipboard();
    EXPECT_EQ(QKClipboard(), a);
    // After the delete the next call has to make a new object. Its address is not compared with
    // the old one, since the allocator may hand out the same memory again.
    delete a;
    TQKClipboard* b = QKClipboard();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QKClipboard(), b);
}

} // namespace
