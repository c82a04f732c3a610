// A song file's header value is one line: no writer puts a line break into one (a reader
// would take the rest as further header lines, or as the song text after a "---"), and the
// grid's model refuses such a value before it reaches a record. The comment alone may hold
// several lines: it is written encoded.
#include "songs/SongFileOnDisk.h"
#include "songs/SongTableModel.h"

#include "foundation/Exceptions.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Every kind of line break a pasted text may carry, at the end too.
const QStringList& valuesWithLineBreaks()
{
    static const QStringList values{
        QStringLiteral("Amazing Grace\n---\nInjected"),
        QStringLiteral("Grace\n"),
        QStringLiteral("Grace\r"),
        QStringLiteral("2001 Someone\r\nSecond line"),
        QStringLiteral("A") + QChar(QChar::LineSeparator) + QStringLiteral("B"),
        QStringLiteral("A") + QChar(QChar::ParagraphSeparator) + QStringLiteral("B"),
    };
    return values;
}

} // namespace

TEST(SongHeaderOneLine, SetHeaderTagRefusesALineBreakNamingTheTagAndChangesNothing)
{
    const QStringList header{QStringLiteral("#Title=Old"), QStringLiteral("#Author=Someone")};
    for (const QString& value : valuesWithLineBreaks()) {
        SCOPED_TRACE(value.toStdString());
        for (const QString& tag : {QStringLiteral("#Title"), QStringLiteral("#(c)")}) {
            QStringList lines = header;
            try {
                SetHeaderTag(lines, tag, value);
                ADD_FAILURE() << "accepted for " << tag.toStdString() << ": " << lines.join(u'|').toStdString();
            } catch (const Exception& e) {
                EXPECT_TRUE(e.message().contains(tag)) << e.message().toStdString();
            }
            EXPECT_EQ(lines, header);
        }
    }
    // One line is set as before.
    QStringList lines = header;
    SetHeaderTag(lines, QStringLiteral("#Title"), QStringLiteral("Amazing Grace --- Injected"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("#Title=Amazing Grace --- Injected"), QStringLiteral("#Author=Someone")}));
}

// A value holding U+2028 or U+2029 that the header line already holds is set again (only the
// tag's spelling follows the writer), in the first line of that tag as every setting is; the
// same characters in any other value are refused.
TEST(SongHeaderOneLine, TheLinesOwnValueIsSetAgainWhateverItHolds)
{
    const QString held = QStringLiteral("A") + QChar(QChar::LineSeparator) + QStringLiteral("B") + QChar(QChar::ParagraphSeparator);
    const QStringList header{QStringLiteral("#author=") + held, QStringLiteral("#Author=Other")};
    QStringList lines = header;
    SetHeaderTag(lines, QStringLiteral("#Author"), held);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("#Author=") + held, QStringLiteral("#Author=Other")}));
    for (const QString& value : {held + u'x', QStringLiteral("Other") + QChar(QChar::LineSeparator), held + u'\n'}) {
        SCOPED_TRACE(value.toStdString());
        lines = header;
        EXPECT_THROW(SetHeaderTag(lines, QStringLiteral("#Author"), value), EConvertError);
        EXPECT_EQ(lines, header);
    }
    // A tag that no line holds yet takes no line break either.
    lines = header;
    EXPECT_THROW(SetHeaderTag(lines, QStringLiteral("#(c)"), held), EConvertError);
    EXPECT_EQ(lines, header);
}

// The writers build the whole file before they save it, so a refused value leaves nothing
// half written: the rewrite from a record and the rewrite of single tags both refuse.
TEST(SongHeaderOneLine, EveryRewriteRefusesARecordOrTagWithALineBreak)
{
    const QByteArray file = "\xEF\xBB\xBF#Title=Old\r\n---\r\nLine\r\n";
    for (const QString& value : valuesWithLineBreaks()) {
        SCOPED_TRACE(value.toStdString());
        SongRecord record;
        record.setText(SongField::Copyright, value);
        EXPECT_THROW(RewriteSongLines(SongFileLinesOf(file), record, QStringLiteral("Line")), Exception);
        EXPECT_THROW(RewriteSongFileKeepingText(file, record), Exception);
        EXPECT_THROW(RewriteSongFileKeepingText(file, {{QStringLiteral("#CCLI"), value}}), Exception);
    }
    // The comment holds several lines, written encoded on one line.
    SongRecord record;
    record.setText(SongField::Comment, QStringLiteral("first\r\nsecond\n"));
    const QByteArray out = RewriteSongFileKeepingText(file, record);
    EXPECT_TRUE(out.contains("#Comments=" + QByteArray("first\r\nsecond\n").toBase64() + "\r\n")) << out.constData();
}

TEST(SongHeaderOneLine, TheGridModelRefusesALineBreakNamingTheField)
{
    SongTable table(SongTableKind::AllSongs);
    SongRecord r;
    r.setText(SongField::Title, QStringLiteral("Old"));
    r.setText(SongField::AbsoluteFileName, QStringLiteral("/songs/a.sng"));
    table.appendRecord(r);
    SongTableModel model(table);
    QSignalSpy refused(&model, &SongTableModel::errorOccurred);
    for (const SongField field : {SongField::Title, SongField::Copyright, SongField::FileName, SongField::AddCopyrightInfo}) {
        for (const QString& value : valuesWithLineBreaks()) {
            SCOPED_TRACE(songFieldName(field).toStdString() + ": " + value.toStdString());
            refused.clear();
            EXPECT_FALSE(model.setData(model.index(0, SongTableModel::columnOf(field)), value));
            ASSERT_EQ(refused.size(), 1);
            EXPECT_TRUE(refused[0][0].toString().contains(songFieldName(field))) << refused[0][0].toString().toStdString();
            EXPECT_EQ(table.state(), SongTableState::Browse);
        }
    }
    EXPECT_EQ(table.record(0).text(SongField::Title), QStringLiteral("Old"));

    // The comment takes several lines; one-line values go in as before.
    refused.clear();
    EXPECT_TRUE(model.setData(model.index(0, SongTableModel::columnOf(SongField::Comment)), QStringLiteral("a\nb")));
    EXPECT_TRUE(model.setData(model.index(0, SongTableModel::columnOf(SongField::Title)), QStringLiteral("New")));
    EXPECT_TRUE(model.submit());
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(table.record(0).text(SongField::Comment), QStringLiteral("a\nb"));
    EXPECT_EQ(table.record(0).text(SongField::Title), QStringLiteral("New"));
}
