/*
 * Tests for the song preview, from the pure text functions up to the main form. The colouring and
 * shortening functions are called directly, the memo's highlighter is read back block by block,
 * and a fixture then wires memo, language combo and dock to two song tables over real files in a
 * temporary directory. Data runs in a circle: focusing a row loads its file into the memo, typing
 * puts the table into edit state, and the table's before-post hook writes the text back. The shown
 * table and row must therefore be set before the preview hears of a focus change, and a pending
 * edit posted before either changes.
 */
#include "app/preview/SongPreview.h"

#include "app/TunelogTexts.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "foundation/ErrorReport.h"
#include "songs/SongFileRead.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::readFile;
using tunelog::test::writeFile;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in the
// namespace of its type: global for QString here, tunelog for TSongLineFormat below. Inside the
// anonymous namespace it would not be found, and failures would print raw bytes.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tunelog {
// Hexadecimal output lets a failed comparison be read directly against the colour constants in the
// expectations.
void PrintTo(const TSongLineFormat& f, std::ostream* os)
{
    *os << std::hex << "{bg " << f.Background << ", colour " << f.Color << (f.Bold ? ", bold}" : ", regular}");
}
} // namespace tunelog

namespace {

// Colours hold red in the lowest byte, then green, then blue, which is the reverse of the usual
// RRGGBB notation: 0xFF0000 is pure blue and 0x0000FF pure red.
constexpr quint32 kBlue = 0xFF0000, kRed = 0x0000FF, kBlack = 0x000000, kWhite = 0xFFFFFF;
// The light-style formats that the expectations are built from: bold blue for a first-language
// line, regular black for the other languages and bold red for a separator.
const TSongLineFormat First{kWhite, kBlue, true};
const TSongLineFormat Other{kWhite, kBlack, false};
const TSongLineFormat Sep{kWhite, kRed, true};
// A section label inverts the scheme: its own colour becomes the background and the text is bold
// white.
TSongLineFormat label(quint32 c)
{
    return {c, kWhite, true};
}

} // namespace

// ------------------------------------------------------------------------------ labels

TEST(SongPartColor, SectionLabels)
{
    // The table pins both sides of the label rule. Case of the word does not matter, a trailing
    // blank is tolerated, and one suffix may follow: a number, a number with a letter as in "12a",
    // or a single capital letter. A lower-case letter alone, two letters, a second number, a
    // doubled blank or a colon makes the line ordinary text, which is reported as kSongNoColor.
    // Behind "$$M=" free text is accepted, blanks included.
    const struct {
        const char* text;
        quint32 color;
    } cases[] = {
        {"Verse 1", 0xFF8000},      {"Verse 12a", 0xFF8000},   {"verse 2", 0xFF8000},    {"Strophe", 0xFF8000},
        {"Part B", 0xFF8000},       {"Teil C", 0xFF8000},      {"Part 2", 0xFF8000},     {"Chorus ", 0xFF0080},
        {"Chorus B", 0xFF0080},     {"Refrain", 0xFF0080},     {"Pre-Chorus 2", 0xFF55AA}, {"Bridge", 204},
        {"Tag 3", 204},             {"Outro", 0x408000},       {"Comment", 0xC0C0C0},    {"Unknown", 0xFFB062},
        {"Title", 0x00FFFF},        {"Solo 1", 0xFFB0AA},      {"$$M=Intro", 0xFFB062},  {"$$m=x y z", 0xFFB062},
        {"Verse x", kSongNoColor},  {"Part b", kSongNoColor},  {"Chorus:", kSongNoColor}, {"Verse 1 2", kSongNoColor},
        {"Verse  1", kSongNoColor}, {"Verse AB", kSongNoColor}, {"Amazing grace", kSongNoColor}, {"", kSongNoColor},
        {"Verses 1", kSongNoColor},
    };
    // The text of the case is streamed into the message because the loop would otherwise not tell
    // which entry failed.
    for (const auto& c : cases)
        EXPECT_EQ(SongPartColor(QString::fromUtf8(c.text)), c.color) << c.text;
}

// ------------------------------------------------------------------------------ colouring

TEST(ColorizeSongText, CasesWithLanguageCounts)
{
    // Each expected list has one format per input line. With a count of 2, "a", "", "b" gives
    // First, Other, Other: the empty line takes the colour of the language due next but leaves the
    // turn to "b". In the "##2" case with a count of 3, the second line is still language 2 and
    // the third is language 3, hence Other; had "##2" advanced, the third line would have wrapped
    // round to First.
    const struct {
        const char* name;
        QStringList lines;
        qint32 langCount;
        QList<TSongLineFormat> expected;
    } cases[] = {
        {"two languages alternate after a label",
         {"Verse 1", "Amazing grace", "Erstaunliche Gnade", "how sweet", "wie süß"},
         2,
         {label(0xFF8000), First, Other, First, Other}},
        {"empty lines do not count, separators restart the cycle",
         {"a", "", "b", "---", "c", "--a", "d", "--P"},
         2,
         {First, Other, Other, Sep, First, Sep, First, Sep}},
        {"#2 forces language 2, the next line is language 3",
         {"#2 zwei", "drei", "eins"},
         3,
         {Other, Other, First}},
        {"#2 without a blank works alike",
         {"#2", "drei"},
         4,
         {Other, Other}},
        {"##2 does not advance",
         {"##2 x", "again two", "three"},
         3,
         {Other, Other, Other}},
        {"one language: lyrics regular black, separators red bold",
         {"Verse 1", "a", "b", "---", "c"},
         1,
         {label(0xFF8000), Other, Other, Sep, Other}},
        {"no language count: every lyric line is first language",
         {"a", "b", "", "c", "---", "d"},
         0,
         {First, First, First, First, Sep, First}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorizeSongText(c.lines, c.langCount, false), c.expected) << c.name;
    // No lines give no formats, even with a language count set.
    EXPECT_TRUE(ColorizeSongText({}, 2, false).isEmpty());
}

TEST(ColorizeSongText, DarkStyle)
{
    // The dark style swaps background and lyric colours, while the separator keeps the red of the
    // light style.
    const TSongTextColors dark = SongTextColors(true);
    EXPECT_EQ(dark.Background, 0x262626u);
    EXPECT_EQ(dark.FirstLanguage, 0xFF983Cu);
    EXPECT_EQ(dark.Separator, 0x0000FFu);
    EXPECT_EQ(dark.OtherLanguage, 0xE9E9E9u);
    // The label entry is the same as in the light style, white on its own colour; the dark
    // background applies to the lyric and separator lines.
    const QList<TSongLineFormat> expected{{0xFF8000, kWhite, true},
                                          {0x262626, 0xFF983C, true},
                                          {0x262626, 0xE9E9E9, false},
                                          {0x262626, 0x0000FF, true}};
    EXPECT_EQ(ColorizeSongText({"Verse 1", "one", "two", "---"}, 2, true), expected);
}

// ------------------------------------------------------------------------------ widget

namespace {

// Unpacks a colour with red in the low byte for comparison with image pixels: 0xFF8000 becomes red
// 0, green 128, blue 255.
QColor rgb(quint32 c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The colour and weight the highlighter gave the first character of a block.
TSongLineFormat blockFormat(TSongMemo& memo, int blockNumber)
{
    // The block is looked up afresh by number on each call, so the result fits the document as it
    // stands after an insertion has shifted the paragraphs.
    const QTextBlock block = memo.document()->findBlockByNumber(blockNumber);
    // A syntax highlighter puts its formats into the block's layout and not into the document's
    // character formats, so they have to be read from there.
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    // The background belongs to the whole paragraph and comes from the highlighter itself. The odd
    // start colour matches none of the expected formats, so a block that was not highlighted at
    // all fails the comparison instead of passing by chance.
    TSongLineFormat f{memo.Highlighter()->BlockBackground(block), 0x12345678, false};
    if (!formats.isEmpty()) {
        const QColor c = formats.first().format.foreground().color();
        // Packs the channels back with red lowest, the inverse of rgb().
        f.Color = quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
        f.Bold = formats.first().format.fontWeight() == QFont::Bold;
    }
    return f;
}

} // namespace

// The language of a line depends on the lines above it, so the highlighter has to hand its
// position in the cycle from block to block and redo later blocks when an earlier one changes.
TEST(SongMemo, HighlighterCarriesTheLanguageAcrossBlocksAndEdits)
{
    TSongMemo memo;
    memo.SetLangCount(2);
    memo.setPlainText(QStringLiteral("Verse 1\nAmazing grace\nErstaunliche Gnade\nhow sweet\nwie süß"));
    const QList<TSongLineFormat> expected{label(0xFF8000), First, Other, First, Other};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(blockFormat(memo, i), expected[i]) << i;

    // An edit in the middle recolours the blocks below it.
    QTextCursor cursor(memo.document()->findBlockByNumber(2));
    // The separator becomes block 2 and restarts the cycle. "Erstaunliche Gnade" moves from block
    // 2 to 3 and turns from Other to First, and "how sweet" moves from 3 to 4 and turns from First
    // to Other, although neither text was touched.
    cursor.insertText(QStringLiteral("---\n"));
    EXPECT_EQ(blockFormat(memo, 2), Sep);
    EXPECT_EQ(blockFormat(memo, 3), First);
    EXPECT_EQ(blockFormat(memo, 4), Other);

    // A new count has to recolour the existing text without an edit: with one language, "Amazing
    // grace" changes from bold blue to regular black.
    memo.SetLangCount(1);
    EXPECT_EQ(blockFormat(memo, 1), Other);
}

// The highlighter looks only at the first kHighlightLineLimit characters of a paragraph: a
// language mark beyond them (in a first word longer than any real one) does not count.
TEST(SongMemo, TheHighlighterLooksOnlyAtTheBeginningOfAParagraph)
{
    // The two cases sit on either side of the limit. If the digit is seen, the first line is
    // language 2 and the next wraps round to language 1; if it is cut off, the mark has no effect
    // and the lines count as 1 and 2. The swapped colours make a limit that is off by one visible.
    const qsizetype limit = TSongTextHighlighter::kHighlightLineLimit;
    const struct {
        const char* name;
        qsizetype digitAt; // where the "2" of the mark "#xx...x2" stands
        QList<TSongLineFormat> expected;
    } cases[] = {
        {"the mark's digit is the last character looked at", limit - 1, {Other, First}},
        {"the mark's digit is the first one not looked at", limit, {First, Other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSongMemo memo;
        memo.SetLangCount(2);
        // The "#" takes index 0 and is followed by digitAt - 1 fillers, which puts the "2" exactly
        // at index digitAt.
        memo.setPlainText(QStringLiteral("#") + QString(c.digitAt - 1, u'x') + QStringLiteral("2 mark\nnext line"));
        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(blockFormat(memo, i), c.expected[i]) << i;
    }
}

TEST(SongMemo, PaintsParagraphBackgroundsAcrossTheWidthAndFollowsADarkStyle)
{
    TSongMemo memo;
    memo.resize(300, 200);
    memo.SetLangCount(2);
    memo.setPlainText(QStringLiteral("Chorus\nline"));
    QImage image = memo.viewport()->grab().toImage();
    // The label's vertical centre is taken from the layout and not from a fixed number, so the
    // probe does not depend on the font height of the platform.
    const QRectF labelRect = memo.document()->documentLayout()->blockBoundingRect(memo.document()->firstBlock());
    const int y = int(labelRect.center().y());
    // The probe lies a few pixels from the right edge, far beyond the end of the short text, so it
    // shows the label colour only if the background is painted across the full width and not just
    // behind the characters.
    EXPECT_EQ(image.pixelColor(image.width() - 3, y), rgb(0xFF0080)); // far right of the label line
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), rgb(kWhite)); // below the text

    // The memo is given nothing but a new palette; it has to notice the dark style by itself,
    // switch the highlighter and recolour text that is already there.
    QPalette dark = memo.palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        dark.setColor(role, Qt::black);
    memo.setPalette(dark);
    EXPECT_TRUE(memo.Highlighter()->Dark());
    EXPECT_EQ(blockFormat(memo, 1), (TSongLineFormat{0x262626, 0xFF983C, true}));
    image = memo.viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), rgb(0x262626));
    EXPECT_EQ(image.pixelColor(image.width() - 3, y), rgb(0xFF0080)); // labels keep their colour
}

// ------------------------------------------------------------------------------ preview on the form

namespace {

// Plays the part of the grid for a preview with real widgets and files. Tests move the focus
// through focus(), and what would be shown as an error dialog is collected in errors.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installLanguage(QStringLiteral("English"));
        ASSERT_TRUE(dir.isValid());
        // The handler captures this fixture, so the previous one is kept and put back in TearDown
        // before the fixture goes away.
        previous = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
        for (int n = 1; n <= 4; ++n)
            combo.addItem(QString::number(n), n);
        combo.setEnabled(false);
        dock.setWindowTitle(QStringLiteral("Preview"));
        // Song A has a language count and a separator with a trailing blank; song B has no count
        // at all, which gives the tests a Null LangCount to work with.
        songA = addSong(songs, QStringLiteral("A.sng"), "#Title=A\r\n#LangCount=2\r\n--- \r\nVerse 1\r\none\r\ntwo\r\n", 2);
        songB = addSong(songs, QStringLiteral("B.sng"), "#Title=B\r\n---\r\nlyric\r\n", std::nullopt);
        // The preview gets callbacks instead of values, so it asks for the table and row at the
        // moment it needs them and sees what focus() has set last.
        preview = std::make_unique<TSongPreview>(&memo, &combo, &dock,
                                                 TSongGridAccess{[this] { return shownTable; }, [this] { return row; }});
        preview->AttachTables(songs, schedule);
        // With the hook in place, posting a record also writes its file. Both tables get it,
        // because an edit can come from the song list or from the schedule.
        songs.setBeforePost(preview->WriteBackHandler());
        schedule.setBeforePost(preview->WriteBackHandler());
    }
    void TearDown() override { SetErrorPresenter(previous); }

    // Writes a file and appends a matching record. Adding a name that already exists in the
    // directory yields the same path, which is how a test puts one file into both tables. The
    // write is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString addSong(SongTable& table, const QString& name, const QByteArray& bytes, std::optional<qint32> langCount)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        SongRecord r;
        r.setText(SongField::AbsoluteFileName, path);
        r.setText(SongField::FileName, name);
        r.setText(SongField::Title, QFileInfo(name).completeBaseName());
        // An empty optional leaves the field Null, which is distinct from a count of 0 in the
        // record.
        r.setInteger(SongField::LangCount, langCount);
        const SongTable::BeforePostHook hook = table.beforePost();
        // The hook is lifted while the record is appended, so that filling a table does not run
        // the write-back; afterwards the table has the hook it had before.
        table.setBeforePost({});
        table.appendRecord(r);
        table.setBeforePost(hook);
        return path;
    }

    void focus(SongTable& table, const QString& path)
    {
        // The grid posts a pending edit before the focus moves on.
        if (shownTable && shownTable->state() != SongTableState::Browse)
            shownTable->post();
        // Table and row are both set before the notification, since the preview reads them back
        // through its callbacks while it loads the song.
        shownTable = &table;
        row = table.findFileName(path);
        preview->FocusedRecordChanged();
    }

    QTemporaryDir dir;
    ErrorPresenter previous;
    QStringList errors;
    SongTable songs{SongTableKind::AllSongs};
    SongTable schedule{SongTableKind::Schedule};
    SongTable* shownTable = nullptr;
    int row = -1;
    TSongMemo memo;
    QComboBox combo;
    QDockWidget dock;
    QString songA, songB;
    // Declared last and so destroyed first: the preview holds pointers to the memo, combo and dock
    // above, which must still exist when it goes.
    std::unique_ptr<TSongPreview> preview;
};

} // namespace

TEST_F(PreviewTest, LoadsTheFocusedSong)
{
    focus(songs, songA);
    // The separator written "--- " still separates (one rule for preview and write-back).
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("Verse 1\none\ntwo"));
    // The path of the loaded song is what a later write-back goes by, so it is checked along with
    // the visible text.
    EXPECT_EQ(preview->SongMemoSongFileName(), songA);
    EXPECT_EQ(dock.windowTitle(), songA);
    // Combo items start at a count of 1, so index 1 stands for two languages.
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(memo.Highlighter()->LangCount(), 2);
    EXPECT_FALSE(preview->SongMemoModified());

    // LangCount Null: no combo item, every lyric line first language.
    focus(songs, songB);
    // Index -1 is an empty combo. The count then reads as 0, which the colouring treats as "every
    // lyric line is first language".
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(preview->LangCount(), 0);
    EXPECT_EQ(blockFormat(memo, 0), First);

    // A file without separator shows nothing.
    const QString noSep = addSong(songs, QStringLiteral("C.sng"), "#Title=C\r\nline\r\n", 1);
    focus(songs, noSep);
    EXPECT_EQ(memo.toPlainText(), QString());
    // A missing separator is not an error: the text is empty and no message appears.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PreviewTest, AFileThatCannotBeReadLeavesNothingToWriteBack)
{
    focus(songs, songA);
    // The file disappears while its record stays in the table, as can happen when files change
    // after the list was built. Song A is focused first, so there is old text that could wrongly
    // be left in the memo.
    ASSERT_TRUE(QFile::remove(songB));
    focus(songs, songB);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(memo.toPlainText(), QString());
    EXPECT_EQ(preview->SongMemoSongFileName(), QString());

    // Even in edit mode the empty preview takes no typing, and an edit of B is refused
    // instead of writing A's text into B.
    ASSERT_TRUE(writeFile(songB, "#Title=B\r\n---\r\nlyric\r\n"));
    preview->SetEditMode(true);
    EXPECT_TRUE(memo.isReadOnly());
    QTest::keyClicks(&memo, QStringLiteral("x"));
    EXPECT_EQ(songs.state(), SongTableState::Browse);
    // This edit goes through the table and bypasses the read-only memo. The file exists again by
    // now, so the refusal comes from the preview not holding song B and not from a missing file.
    songs.edit(songs.findFileName(songB));
    songs.setValue(SongField::Author, QStringLiteral("Someone"));
    songs.post();
    EXPECT_EQ(errors.last(), QStringLiteral("Synchronization Error - The song could not be saved."));
    EXPECT_EQ(readFile(songB), QByteArray("#Title=B\r\n---\r\nlyric\r\n"));
}

TEST_F(PreviewTest, KeysInTheReadOnlyPreviewDoNotMarkTheSong)
{
    focus(songs, songA);
    const QByteArray before = readFile(songA);
    // Edit mode is off here. The list mixes navigation and selection with keys that would insert
    // or delete text in an editable memo.
    for (const auto& [key, mod] : {std::pair{Qt::Key_Home, Qt::NoModifier}, std::pair{Qt::Key_End, Qt::NoModifier},
                                   std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_A, Qt::ControlModifier},
                                   std::pair{Qt::Key_X, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::NoModifier}})
        QTest::keyClick(&memo, key, mod);
    EXPECT_EQ(songs.state(), SongTableState::Browse);
    EXPECT_FALSE(preview->SongMemoModified());
    // Moving the focus would post a pending edit and write the file, so the byte comparison also
    // catches a change that the state check missed.
    focus(songs, songB);
    EXPECT_EQ(readFile(songA), before);

    // Navigation keys in edit mode change nothing either.
    preview->SetEditMode(true);
    focus(songs, songA);
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Down, Qt::Key_PageDown})
        QTest::keyClick(&memo, key);
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    // Copying follows "select all" on purpose: a selection together with Ctrl+C must not count as
    // a change of the text.
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(songs.state(), SongTableState::Browse);
}

// A song whose bytes break their UTF-8 mark (listed from a schedule, or replaced since the scan)
// cannot be decoded: the preview says it cannot read it and shows nothing, and typing there
// never writes the file.
TEST_F(PreviewTest, ASongWhoseBytesBreakItsUtf8MarkIsNeitherShownNorWritten)
{
    const QByteArray bytes = readFile(tunelog::test::fixturePath(QStringLiteral("songs/utf8-mark-invalid-byte.sng")));
    const QString path = addSong(songs, QStringLiteral("bad.sng"), bytes, 1);
    preview->SetEditMode(true);
    focus(songs, path);
    // Exactly one message is expected; a load that failed and was reported twice would show up
    // here.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot read file \"%1\".").arg(path))) << errors[0].toStdString();
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    EXPECT_TRUE(preview->SongMemoSongFileName().isEmpty());
    QTest::keyClicks(&memo, QStringLiteral("typed"));
    focus(songs, songB);
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(PreviewTest, TypedTextIsWrittenWithTheNextPost)
{
    // Typed characters go in at the cursor, so it is moved behind the last character first;
    // otherwise the text would not land after "two" as the expected bytes require.
    auto toEnd = [this] {
        QTextCursor end(memo.document());
        end.movePosition(QTextCursor::End);
        memo.setTextCursor(end);
    };
    preview->SetEditMode(true);
    focus(songs, songA);
    toEnd();
    // The first typed character has to put the table into edit state by itself. Without that, the
    // post in focus() would be skipped and the text lost.
    QTest::keyClicks(&memo, QStringLiteral(" three"));
    EXPECT_TRUE(preview->SongMemoModified());
    EXPECT_EQ(songs.state(), SongTableState::Edit);
    focus(songs, songB); // the grid posts when the focus moves
    EXPECT_TRUE(errors.isEmpty());
    // The separator line stays as the file held it.
    EXPECT_TRUE(readFile(songA).endsWith("\r\n--- \r\nVerse 1\r\none\r\ntwo three\r\n"));
    // Song A had no #Editor line when it was created, so its presence shows that the write-back
    // renewed the header as well as the text.
    EXPECT_TRUE(readFile(songA).contains("#Editor=Lyrivox Tunelog 6.00\r\n"));

    // After a post the same song is marked again by the next change.
    focus(songs, songA);
    toEnd();
    QTest::keyClicks(&memo, QStringLiteral("!"));
    songs.post();
    // The focus has not moved since the post, so nothing reloads the song between "!" and "?". The
    // change mark must be reset by the post itself, or the "?" would leave the table in Browse
    // state and not be saved.
    QTest::keyClicks(&memo, QStringLiteral("?"));
    EXPECT_EQ(songs.state(), SongTableState::Edit);
    songs.post();
    EXPECT_TRUE(readFile(songA).contains("two three!?\r\n"));
}

TEST_F(PreviewTest, SongTextKeepsEveryCharacterThroughAWriteBack)
{
    // No-break spaces (chord lines, French punctuation) must come back as they were; a line
    // break typed with Shift+Enter starts a new line in the file.
    const QString path = addSong(songs, QStringLiteral("N.sng"),
                                 "#Title=N\r\n---\r\n$$CHORDS=C\xC2\xA0G\r\nO\xC2\xA0" "Dieu\xC2\xA0!\r\n", 1);
    preview->SetEditMode(true);
    focus(songs, path);
    // Only the author changes, yet the post also writes the song text, which has to survive the
    // trip through the memo. QTextDocument::toPlainText turns U+00A0 into an ordinary blank, so a
    // write-back built on it would fail here.
    songs.edit(songs.findFileName(path));
    songs.setValue(SongField::Author, QStringLiteral("Someone"));
    songs.post();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(readFile(path).endsWith("---\r\n$$CHORDS=C\xC2\xA0G\r\nO\xC2\xA0" "Dieu\xC2\xA0!\r\n"))
        << readFile(path).constData();

    QTextCursor end(memo.document());
    end.movePosition(QTextCursor::End);
    memo.setTextCursor(end);
    // In Qt's text editors Shift+Enter inserts the line separator U+2028 inside the same paragraph
    // instead of starting a new block; the file must get a normal CR LF in its place.
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    songs.post();
    // The literal is split after \xA0 because a hex escape swallows all hex digits that follow,
    // and the D of "Dieu" is one.
    EXPECT_TRUE(readFile(path).endsWith("O\xC2\xA0" "Dieu\xC2\xA0!\r\nx\r\n")) << readFile(path).constData();
}

TEST_F(PreviewTest, LanguageComboIsBoundToTheTableTheGridShows)
{
    const QString schedA = addSong(schedule, QStringLiteral("A.sng"), readFile(songA), 3);
    ASSERT_EQ(schedA, songA);
    focus(schedule, songA);
    // The schedule's record says 3 and the song list's record of the same file says 2; index 2
    // shows that the combo follows the table on display.
    EXPECT_EQ(combo.currentIndex(), 2);

    // Choosing a count in edit mode changes the shown table's record; once it is in the file,
    // the other table's record of that file holds it too.
    preview->SetEditMode(true);
    EXPECT_TRUE(combo.isEnabled());
    combo.setCurrentIndex(3);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test sends the signal itself. Index 3 is the item with the count 4.
    emit combo.activated(3);
    EXPECT_EQ(memo.Highlighter()->LangCount(), 4);
    ASSERT_EQ(schedule.state(), SongTableState::Edit);
    schedule.post();
    EXPECT_EQ(schedule.record(schedule.findFileName(songA)).integer(SongField::LangCount), 4);
    EXPECT_TRUE(readFile(songA).contains("#LangCount=4\r\n"));
    EXPECT_EQ(songs.record(songs.findFileName(songA)).integer(SongField::LangCount), 4);

    // A change of the shown record reaches the combo.
    schedule.assignValue(schedule.findFileName(songA), SongField::LangCount, 1);
    // The value was assigned directly to the table without focusing again, so the combo has to
    // react to the table's change; a count of 1 is index 0.
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(PreviewTest, RenamedSongStaysEditable)
{
    focus(songs, songA);
    songs.edit(row);
    // Changing FileName and posting renames the file on disk. The preview has to take over the new
    // path at that point, because its own record of which song it holds is what the next
    // write-back relies on.
    songs.setValue(SongField::FileName, QStringLiteral("Renamed.sng"));
    songs.post();
    const QString renamed = dir.filePath(QStringLiteral("Renamed.sng"));
    ASSERT_TRUE(QFileInfo::exists(renamed));
    EXPECT_EQ(preview->SongMemoSongFileName(), renamed);
    EXPECT_EQ(dock.windowTitle(), renamed);

    // The next change of the same row, before the focus moves, is written.
    row = songs.findFileName(renamed);
    // The preview has not been told of a focus change since the rename, so this edit works only
    // with the path it took over during the post.
    songs.edit(row);
    songs.setValue(SongField::Author, QStringLiteral("Someone"));
    songs.post();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(readFile(renamed).contains("#Author=Someone\r\n"));
}

TEST_F(PreviewTest, CopyrightRelevantEditClearsTheCheck)
{
    focus(songs, songA);
    songs.edit(row);
    // The check is stored in the file as the letter c in the #SongQA line, which is confirmed
    // first so that its later absence means something.
    songs.setValue(SongField::SongQACopyright, 1);
    songs.post();
    ASSERT_TRUE(readFile(songA).contains("#SongQA=c\r\n"));
    songs.edit(row);
    songs.setValue(SongField::Author, QStringLiteral("Someone"));
    // Read from the edit buffer before the post: the check is cleared as soon as the author is
    // set, not while the file is written. With no check left, the whole #SongQA line disappears
    // from the file.
    EXPECT_EQ(songs.editBuffer().integer(SongField::SongQACopyright), 0);
    songs.post();
    EXPECT_FALSE(readFile(songA).contains("#SongQA"));
}

// ------------------------------------------------------------------------------ main form

TEST(PreviewOnMainForm, FollowsTheFocusedRowAndWritesEditsBack)
{
    // The settings object is global, so the test starts from a fresh one and removes it at the
    // end. The language is fixed because the status text is compared literally further down.
    delete IniPXT;
    IniPXT = new TIniPXT;
    IniData().Language = QStringLiteral("English");
    QStringList errors;
    const ErrorPresenter previous = SetErrorPresenter([&](const QString&, const QString& m) { errors << m; });
    QTemporaryDir songs;
    const QString a = songs.filePath(QStringLiteral("a.sng"));
    const QString b = songs.filePath(QStringLiteral("b.sng"));
    ASSERT_TRUE(writeFile(a, "#Title=Alpha\r\n#LangCount=2\r\n---\r\nVerse 1\r\none\r\n"));
    ASSERT_TRUE(writeFile(b, "#Title=Beta\r\n---\r\nbeta text\r\n"));
    {
        // The inner block destroys the form before the error presenter is restored and the
        // settings are deleted, both of which the form may still use while it exists.
        TTunelogForm form;
        form.SetSongDir(songs.path());
        form.show();
        // The songs are not there as soon as the form is shown, so events are processed until the
        // status reports both files; the checks below rely on the first row being loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("2 Songs"); }, 20000));
        auto* memo = qobject_cast<TSongMemo*>(form.SongMemo);
        ASSERT_NE(memo, nullptr);
        EXPECT_TRUE(form.WriteBackAttached());
        // The first row (Alpha) is focused and shown.
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("Verse 1\none"));
        EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), a);
        EXPECT_EQ(form.DBLangCount->currentIndex(), 1);

        // Edit mode: typed text is written when the focus moves to another row.
        EXPECT_TRUE(memo->isReadOnly());
        // Toggling the button has to unlock the memo and the language combo together; before that
        // the memo is read-only although a song is shown.
        form.btnEdit->setChecked(true);
        EXPECT_FALSE(memo->isReadOnly());
        EXPECT_TRUE(form.DBLangCount->isEnabled());
        QTextCursor end(memo->document());
        end.movePosition(QTextCursor::End);
        memo->setTextCursor(end);
        QTest::keyClicks(memo, QStringLiteral(" two"));
        SongTable& table = form.SongsDataModule().SongsMemTable();
        EXPECT_EQ(table.state(), SongTableState::Edit);
        QAbstractItemModel* m = form.Grid()->model();
        const int title = form.GridColumn(colTitle);
        // Moving the current cell is the only action here. The grid's own post must write Alpha
        // before the preview loads Beta, otherwise the typed text would be replaced unsaved.
        form.Grid()->setCurrentIndex(m->index(1, title));
        EXPECT_EQ(table.state(), SongTableState::Browse);
        EXPECT_TRUE(readFile(a).endsWith("---\r\nVerse 1\r\none two\r\n"));
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("beta text"));

        // A post that cannot write its file is shown and stays pending.
        form.Grid()->setCurrentIndex(m->index(0, title));
        // With the file gone the write-back fails, so the post is refused: the table stays in edit
        // state and the message names the file.
        ASSERT_TRUE(QFile::remove(a));
        table.edit(table.findFileName(a));
        table.setValue(SongField::Author, QStringLiteral("Someone"));
        form.Grid()->setCurrentIndex(m->index(1, title));
        EXPECT_EQ(table.state(), SongTableState::Edit);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(a)) << errors.last().toStdString();
        // Discards the edit that cannot be saved, so that the focus changes below do not try to
        // post it again.
        table.cancel();

        // Grouping replaces the grid's model; the preview keeps following the focus.
        form.SetGroupColumns({title});
        QCoreApplication::processEvents();
        QAbstractItemModel* grouped = form.Grid()->model();
        // Confirms that the model really was replaced, since the loop would prove nothing
        // otherwise. Indexes have to come from the new model from here on.
        ASSERT_NE(grouped, m);
        for (int r = 0; r < grouped->rowCount(); ++r) {
            form.Grid()->setCurrentIndex(grouped->index(r, title));
            const QString selected = form.GetSelectedFileName();
            // Rows without a file name, such as group rows, have no song to compare with and are
            // passed over.
            if (!selected.isEmpty()) {
                EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), selected) << r;
            }
        }
    }
    SetErrorPresenter(previous);
    delete IniPXT;
    IniPXT = nullptr;
}

// Songs whose text is far longer than any real one (a damaged or foreign file): the preview
// shows a bounded beginning at once, says so in its caption and does not let that shortened
// text be edited, so the file keeps its own text.
TEST_F(PreviewTest, ATextTooLongToShowIsShownShortenedAndCannotBeEdited)
{
    struct Case {
        const char* name;
        QString text;
    };
    // 150000 combining accents on one letter form a single visible character, which is a heavy
    // case for text layout even though it looks like one glyph.
    const QString combining = QStringLiteral("a") + QString(150000, QChar(0x0301));
    QString nested;
    // 25000 repeats of six characters give one line of 150000 characters made up of opening tags
    // that are never closed.
    for (int i = 0; i < 25000; ++i)
        nested += QStringLiteral("<b><i>");
    QStringList manyLines;
    // The lines here are short, five characters each, so it is the limit on the whole text that
    // has to cut them: 80000 lines with their breaks come to almost 480000 characters.
    for (int i = 0; i < 80000; ++i)
        manyLines << QStringLiteral("la la");
    const Case cases[] = {
        {"one long line", QStringLiteral("Verse 1\n") + QStringLiteral("la ").repeated(50000)},
        {"combining marks", combining},
        {"nested tags in one line", nested},
        {"many lines", manyLines.join(u'\n')},
    };
    preview->SetEditMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = "#Title=Long\r\n---\r\n" + c.text.toUtf8() + "\r\n";
        const QString path = addSong(songs, QStringLiteral("%1.sng").arg(QLatin1String(c.name)), bytes, 1);
        focus(songs, path);
        const QString shown = memo.toPlainText();
        EXPECT_LE(shown.size(), kPreviewTextLimit);
        for (const QString& line : shown.split(u'\n'))
            ASSERT_LE(line.size(), kPreviewLineLimit);
        EXPECT_TRUE(c.text.startsWith(shown.left(1000)));
        EXPECT_TRUE(preview->Shortened());
        EXPECT_TRUE(dock.windowTitle().startsWith(path));
        EXPECT_TRUE(dock.windowTitle().contains(QStringLiteral("shortened")));

        // Edit mode is on, so it is the shortened text alone that keeps the memo locked. If typing
        // got through, the next post would replace the full song with its beginning.
        QTest::keyClicks(&memo, QStringLiteral("x"));
        EXPECT_EQ(songs.state(), SongTableState::Browse);
        EXPECT_FALSE(preview->SongMemoModified());
        focus(songs, songB);
        EXPECT_EQ(readFile(path), bytes);
        // Shortening belongs to the song and not to the preview: focusing an ordinary song clears
        // the flag and takes the note out of the caption.
        EXPECT_FALSE(preview->Shortened());
        EXPECT_EQ(dock.windowTitle(), songB);
    }
    // A song of ordinary length is editable again.
    focus(songs, songA);
    EXPECT_FALSE(memo.isReadOnly());
    EXPECT_TRUE(errors.isEmpty());
}

// Whatever stands under a song's name since the scan: a named pipe (whose blocking open
// would wait for a writer for good) or a link to /dev/zero (which never ends) is reported at
// once as no song file and left alone; the preview shows nothing and names no file to write.
TEST_F(PreviewTest, WhatIsNoSongFileIsReportedAtOnceAndLeftAlone)
{
    preview->SetEditMode(true);
    for (const char* kind : {"fifo", "zero"}) {
        SCOPED_TRACE(kind);
        // Song A is loaded first so that stale text and a stale path are there to be cleared, and
        // the messages are emptied because the second round again expects exactly one.
        focus(songs, songA);
        errors.clear();
        ASSERT_TRUE(test::makeNotASongFile(songB, kind));
        // Set up before the focus moves, so that it is in place if the open blocks. Its
        // freedAReader() must stay false; together with the time limit this tells a blocked open
        // from one that returned at once.
        const test::FifoRescue rescue(songB);
        QElapsedTimer took;
        took.start();
        focus(songs, songB);
        EXPECT_LT(took.elapsed(), test::kReturnsAtOnceMs);
        EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer";
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(u'"' + songB + u'"')) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("is not a song file"))) << errors[0].toStdString();
        EXPECT_EQ(memo.toPlainText(), QString());
        EXPECT_EQ(preview->SongMemoSongFileName(), QString());
        // The object under the name must still be the same kind afterwards, so the preview neither
        // replaced it nor wrote a regular file in its place.
        EXPECT_TRUE(test::isNotASongFile(songB, kind));
    }
}

// A file larger than any song file (kMaxSongFileSize): the preview reads only its head, what
// it can show, and shows it shortened and read-only; the file stays as it was.
TEST_F(PreviewTest, ASongFileLargerThanAnySongShowsItsHeadOnly)
{
    const QString path = dir.filePath(QStringLiteral("Huge.sng"));
    QByteArray head = "#Title=Huge\r\n---\r\nVerse 1\r\n";
    // The 2000 numbered lines come to about 29 KB, and the last of them, 1999, is looked for below
    // to show that the preview reads well into the file and not just its first lines.
    for (int i = 0; i < 2000; ++i)
        head += "la la la " + QByteArray::number(i) + "\r\n";
    const qint64 size = 16 * kMaxSongFileSize;
    // A sparse file reaches the full length without its content being written out, which keeps a
    // file of 16 times the size limit cheap to create.
    ASSERT_TRUE(test::writeSparseFile(path, head, size));
    // The record is added by hand because addSong() would write the file from a byte array in
    // memory; the hook is lifted for the same reason as there.
    const SongTable::BeforePostHook hook = songs.beforePost();
    songs.setBeforePost({});
    SongRecord r;
    r.setText(SongField::AbsoluteFileName, path);
    r.setText(SongField::FileName, QStringLiteral("Huge.sng"));
    r.setText(SongField::Title, QStringLiteral("Huge"));
    songs.appendRecord(r);
    songs.setBeforePost(hook);
    preview->SetEditMode(true);

    const qint64 readBefore = test::bytesReadByThisProcess();
    focus(songs, path);
    const qint64 read = test::bytesReadByThisProcess() - readBefore;
    // Twice the size limit is one eighth of this file, so the bound leaves room for other reads of
    // the process and still fails if the whole file is read.
    EXPECT_LT(read, 2 * kMaxSongFileSize) << "bytes read to show the song: " << read;
    EXPECT_TRUE(memo.toPlainText().startsWith(QStringLiteral("Verse 1\nla la la 0\nla la la 1\n")));
    EXPECT_TRUE(memo.toPlainText().contains(QStringLiteral("la la la 1999")));
    EXPECT_TRUE(preview->Shortened());
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_TRUE(dock.windowTitle().startsWith(path));
    EXPECT_TRUE(dock.windowTitle().contains(QStringLiteral("shortened")));
    QTest::keyClicks(&memo, QStringLiteral("x"));
    EXPECT_FALSE(preview->SongMemoModified());
    focus(songs, songA);
    EXPECT_EQ(QFileInfo(path).size(), size);
    // Length and head are compared, not the padding behind them.
    EXPECT_EQ(readFile(path).left(head.size()), head);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

TEST(PreviewTextOf, CutsLongLinesAndLongTextsOnly)
{
    // Starts as true so that the first EXPECT_FALSE shows the function sets the flag itself and
    // does not merely leave it alone.
    bool shortened = true;
    EXPECT_EQ(PreviewTextOf({QStringLiteral("a"), QString(), QStringLiteral("b")}, &shortened), QStringLiteral("a\n\nb"));
    EXPECT_FALSE(shortened);
    // A line of exactly the limit is kept whole; one character more, in the next call, is cut to
    // the limit and reported, and the line after it is still there.
    EXPECT_EQ(PreviewTextOf({QString(kPreviewLineLimit, u'x')}, &shortened).size(), kPreviewLineLimit);
    EXPECT_FALSE(shortened);
    EXPECT_EQ(PreviewTextOf({QString(kPreviewLineLimit + 1, u'x'), QStringLiteral("b")}, &shortened),
              QString(kPreviewLineLimit, u'x') + QStringLiteral("\nb"));
    EXPECT_TRUE(shortened);
    // A surrogate pair is never split.
    const QString emoji = QString(kPreviewLineLimit - 1, u'x') + QString::fromUtf8("\xF0\x9F\x8E\xB5") + QStringLiteral("y");
    // The note sign takes two UTF-16 units, at the indexes limit - 1 and limit. A plain cut at the
    // limit would keep the first half alone, so the line ends one unit earlier.
    EXPECT_EQ(PreviewTextOf({emoji}, &shortened), QString(kPreviewLineLimit - 1, u'x'));
    EXPECT_TRUE(shortened);
    // Nine characters and a line break make ten per line, and the last line has no break, so the
    // joined text is one character short of the limit and stays whole. Adding "\nmore" brings five
    // more characters, which is four over the limit.
    QStringList lines(int(kPreviewTextLimit / 10), QStringLiteral("123456789"));
    EXPECT_EQ(PreviewTextOf(lines, &shortened).size(), kPreviewTextLimit - 1);
    EXPECT_FALSE(shortened);
    lines << QStringLiteral("more");
    EXPECT_LE(PreviewTextOf(lines, &shortened).size(), kPreviewTextLimit);
    EXPECT_TRUE(shortened);
}
