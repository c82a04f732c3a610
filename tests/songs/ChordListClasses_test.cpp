/*
 * Checks TChordList from several sides: transposing chord text, the Base64 text forms, editing by
 * position and line, and highlighting. The text tests encode readable entries with mime() and
 * either load them or compare them with SaveToMime(). An item's place consists of a Char column,
 * which may be -1, a Line number and a HalfStep flag for half a column further on. FakeLabel
 * records what the highlight calls do to a label.
 */
#include "songs/ChordListClasses.h"

#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

using namespace tunelog;

namespace {

QString mime(const QByteArray& plain)
{
    return QString::fromLatin1(plain.toBase64());
}

struct TransposeCase {
    const char* value;
    int halftones;
    // In the table below 0 gives a raised note a "#" (C by 1 gives C#), and 1 gives the next note
    // a "<" (D<). With 2 the root stays put although halftones is 2, yet Cb is respelled as C<.
    int accType;
    const char* expected;
};

class FakeLabel : public IChordLabel {
public:
    quint32 FontColor() const override { return color; }
    // The counter rises even when the colour stays the same, so a test can tell a skipped call
    // from a repeated one.
    void SetFontColor(quint32 c) override { color = c; ++changes; }
    bool FontBold() const override { return bold; }
    void SetFontBold(bool b) override { bold = b; }
    quint32 color = kChordNormalColor;
    bool bold = false;
    int changes = 0;
};

} // namespace

TEST(TransposeChord, Table)
{
    // Halftones wrap at the octave: -13 acts as -1 and gives B, 14 acts as 2 and gives D. A whole
    // octave returns the text as written, so C# by 12 keeps its "#" although accType is 1.
    // Lower-case am and N.C. pass through unchanged.
    const TransposeCase cases[] = {
        {"C", 2, 0, "D"},
        {"C", 1, 1, "D<"},
        {"C", 1, 0, "C#"},
        {"Bb", 1, 0, "B"},
        {"H", 1, 0, "C"},
        {"F#m7", -1, 0, "Fm7"},
        {"Cdim", 2, 0, "Ddim"},
        {"Cmaj7", 2, 0, "Dmaj7"},
        {"CM7", 2, 0, "DM7"},
        {"C/E", 2, 0, "D/F#"},
        {"(Am)", 3, 0, "(Cm)"},
        {"am", 2, 0, "am"},
        {"C", 12, 0, "C"},
        {"C", 0, 0, "C"},
        {"C", -24, 0, "C"},
        {"C#", 12, 1, "C#"},
        {"C", -13, 0, "B"},
        {"C", 14, 0, "D"},
        {"C", -1, 1, "B"},
        {"E=", 1, 0, "F"},
        {"C#", 2, 2, "C#"},
        {"Cb", 2, 2, "C<"},
        {"A< | E<7sus4", 1, 0, "A | E7sus4"},
        {"G  D", 5, 1, "C  G"},
        {"Gsus4/B", 3, 1, "B<sus4/D"},
        {"N.C.", 3, 0, "N.C."},
        {"", 3, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TChordList::TransposeChord(QString::fromUtf8(c.value), c.halftones, c.accType),
                  QString::fromUtf8(c.expected))
            << c.value << " by " << c.halftones << " acc " << c.accType;
}

TEST(TransposeChord, ListLeavesFreeTextAlone)
{
    TChordList list;
    list.Add(0, 0, false, QStringLiteral("C"));
    // If "$$" were not recognised, the capital C would move by two halftones and the text would
    // become "$$D=Fine".
    list.Add(2, 0, false, QStringLiteral("$$C=Fine"));
    list.Add(4, 0, false, QStringLiteral("$$c=Am"));
    list.Transpose(2, 0);
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("D"));
    EXPECT_EQ(list.Items(1)->Chord, QStringLiteral("$$C=Fine"));
    EXPECT_EQ(list.Items(2)->Chord, QStringLiteral("$$c=Am"));
}

TEST(ChordListText, SaveToMime)
{
    TChordList list;
    EXPECT_EQ(list.SaveToMime(), QString());
    list.Add(3, 0, true, QStringLiteral("Am"));
    // The half step is written as ".5" behind the column, and a carriage return closes the entry,
    // even when it is the last one.
    EXPECT_EQ(list.SaveToMime(), mime("3.5,0,Am\r"));
    list.Add(-1, 12, false, QStringLiteral("F\u00E9")); // Windows-1252 inside the Base64
    EXPECT_EQ(list.SaveToMime(), mime("3.5,0,Am\r-1,12,F\xE9\r"));
}

TEST(ChordListText, NewFormRoundTripSorts)
{
    TChordList list;
    list.Add(4, 1, false, QStringLiteral("G"));
    list.Add(0, 1, true, QStringLiteral("C/E"));
    list.Add(0, 1, false, QStringLiteral("Am "));
    list.Add(-1, 0, false, QStringLiteral("D"));
    TChordList back;
    back.LoadFromMime(list.SaveToMime());
    ASSERT_EQ(back.Count(), 4);
    // Sorted by line, then Char, then half step, so column 0 comes before 0.5. "Am " keeps its
    // trailing blank through the round trip.
    const struct { int ch, line; bool half; const char* chord; } expected[] = {
        {-1, 0, false, "D"}, {0, 1, false, "Am "}, {0, 1, true, "C/E"}, {4, 1, false, "G"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.Items(i)->Char, expected[i].ch) << i;
        EXPECT_EQ(back.Items(i)->Line, expected[i].line) << i;
        EXPECT_EQ(back.Items(i)->HalfStep, expected[i].half) << i;
        EXPECT_EQ(back.Items(i)->Chord, QString::fromLatin1(expected[i].chord)) << i;
    }
}

TEST(ChordListText, NewFormTolerance)
{
    // Blanks around entries, a position with ".7" (no half step), an empty line number.
    TChordList list;
    list.LoadFromMimeNew(mime("  \r\n 2.7, 3,  G7\r5,,D\r"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->Char, 2);
    EXPECT_FALSE(list.Items(0)->HalfStep);
    EXPECT_EQ(list.Items(0)->Line, 3);
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("G7"));
    EXPECT_EQ(list.Items(1)->Line, 0);
    EXPECT_EQ(list.Items(1)->Chord, QStringLiteral("D"));
}

TEST(ChordListText, HexPosition)
{
    TChordList list;
    // "$" starts a hexadecimal number, in the position as well as in the line: $A is 10.
    list.LoadFromMimeNew(mime("$A,$1,C\r"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Char, 10);
    EXPECT_EQ(list.Items(0)->Line, 1);
}

TEST(ChordListText, OldForm)
{
    TChordList list;
    // 2098178 = half step flag (1 << 21) + line 1 (1 << 10) + Char 1 + 1.
    list.LoadFromMime(mime("2098178%G&1025%Am&"));
    ASSERT_EQ(list.Count(), 2);
    // Sorted: line 1 char 0 before line 1 char 1.
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("Am"));
    EXPECT_EQ(list.Items(0)->Char, 0);
    EXPECT_EQ(list.Items(0)->Line, 1);
    EXPECT_FALSE(list.Items(0)->HalfStep);
    EXPECT_EQ(list.Items(1)->Chord, QStringLiteral("G"));
    EXPECT_EQ(list.Items(1)->Char, 1);
    EXPECT_EQ(list.Items(1)->Line, 1);
    EXPECT_TRUE(list.Items(1)->HalfStep);
}

TEST(ChordListText, OldFormEntryWithoutPercentSitsAtPositionZero)
{
    // After the first entry the text "Am&" holds an "&" but no "%": its number is 0.
    TChordList list;
    list.LoadFromMimeOld(mime("1025%G&Am&"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->Chord, QStringLiteral("Am"));
    EXPECT_EQ(list.Items(1)->Char, -1);
    EXPECT_EQ(list.Items(1)->Line, 0);
    EXPECT_FALSE(list.Items(1)->HalfStep);
    list.LoadFromMimeOld(mime("C&"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("C"));
    EXPECT_EQ(list.Items(0)->Char, -1);
}

TEST(ChordListText, Failures)
{
    TChordList list;
    EXPECT_THROW(list.LoadFromMime(QStringLiteral("abc")), EReadError); // length not a multiple of 4
    EXPECT_THROW(list.LoadFromMime(QStringLiteral("ab!=")), EReadError);
    // Items before the failing one stay in the list.
    EXPECT_THROW(list.LoadFromMimeNew(mime("1,0,C\rx,0,D\r")), EConvertError);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("C"));
    // 4294967296 is 2^32, too large for 32 bits; the next number exceeds 64 bits as well. Both
    // must raise ERangeError, not the EConvertError of a non-number.
    EXPECT_THROW(list.LoadFromMimeNew(mime("1,4294967296,C\r")), ERangeError);
    EXPECT_THROW(list.LoadFromMimeNew(mime("1,99999999999999999999,C\r")), ERangeError);
    list.LoadFromMime(QString());
    EXPECT_EQ(list.Count(), 0);
}

// Every load empties the list first: a text that cannot be decoded (not Base64) leaves no
// chords of an earlier load behind, in either form.
TEST(ChordListText, AnUndecodableTextLeavesTheListEmpty)
{
    const struct {
        const char* name;
        void (TChordList::*load)(const QString&);
    } loaders[] = {
        {"either form", &TChordList::LoadFromMime},
        {"new form", &TChordList::LoadFromMimeNew},
        {"old form", &TChordList::LoadFromMimeOld},
    };
    for (const auto& loader : loaders) {
        for (const char* text : {"abc", "ab!="}) {
            SCOPED_TRACE(std::string(loader.name) + " / " + text);
            TChordList list;
            list.LoadFromMime(mime("1,0,C\r2,1,G\r"));
            ASSERT_EQ(list.Count(), 2);
            EXPECT_THROW((list.*loader.load)(QString::fromLatin1(text)), EReadError);
            EXPECT_EQ(list.Count(), 0);
        }
    }
}

TEST(ChordList, Editing)
{
    TChordList list;
    // Add returns the index of the new item, or -1 for a blank chord, which is not stored.
    EXPECT_EQ(list.Add(0, 0, false, QStringLiteral(" \t")), -1);
    EXPECT_EQ(list.Add(0, 0, false, QString()), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Last(), nullptr);

    EXPECT_EQ(list.Add(0, 1, false, QStringLiteral("A")), 0);
    list.Add(0, 2, false, QStringLiteral("B"));
    list.Add(5, 2, true, QStringLiteral("B7"));
    list.Add(0, 3, false, QStringLiteral("C"));
    EXPECT_EQ(list.Last()->Chord, QStringLiteral("C"));

    EXPECT_EQ(list.Find(5, 2, true, false)->Chord, QStringLiteral("B7"));
    EXPECT_EQ(list.Find(5, 2, false, false), nullptr);
    // With the last argument true the half step is ignored, so 5 finds the item at 5.5.
    EXPECT_EQ(list.Find(5, 2, false, true)->Chord, QStringLiteral("B7"));

    list.DeleteLine(2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->Line, 1);
    EXPECT_EQ(list.Items(1)->Line, 2);
    EXPECT_EQ(list.Items(1)->Chord, QStringLiteral("C"));

    list.InsertLine(2);
    EXPECT_EQ(list.Items(0)->Line, 1);
    EXPECT_EQ(list.Items(1)->Line, 3);

    list.Add(0, 3, true, QStringLiteral("D"));
    // Delete takes no half step, so C at 0 and D at 0.5 go together.
    list.Delete(0, 3);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Chord, QStringLiteral("A"));
}

TEST(ChordList, Highlight)
{
    TChordList list;
    FakeLabel* labels[2];
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<TChordItem>(i, 0, false, QStringLiteral("C"));
        auto label = std::make_unique<FakeLabel>();
        // Taken before the move empties the unique_ptr. The label then belongs to the item and the
        // item to the list, so the pointer is valid while the list keeps the item.
        labels[i] = label.get();
        item->ML = std::move(label);
        list.Add(std::move(item));
    }
    list.Add(7, 0, false, QStringLiteral("G")); // no label: left alone

    list.Highlight(1, 0, true);
    EXPECT_EQ(labels[0]->color, kChordNormalColor);
    EXPECT_FALSE(labels[0]->bold);
    EXPECT_EQ(labels[0]->changes, 0); // already normal: untouched
    EXPECT_EQ(labels[1]->color, kChordHighlightColor);
    EXPECT_TRUE(labels[1]->bold);

    list.Highlight(1, 0, false);
    EXPECT_EQ(labels[1]->color, kChordNormalColor);
    EXPECT_FALSE(labels[1]->bold);

    list.Items(0)->SetHighLight(0x00FF00);
    EXPECT_TRUE(labels[0]->bold);
}
