// The schedule file: reading both forms, the write rules, path normalisation, failures,
// appending and copying items.
#include "foundation/Exceptions.h"
#include "songs/AblaufPlan.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::fixturePath;

namespace {

// The name is given relative to the schedule folder of the fixtures, and the Latin-1 view means it
// should hold plain ASCII.
QString fixture(const char* name)
{
    return fixturePath(QStringLiteral("schedule/") + QLatin1StringView(name));
}

// Saving is not free of side effects: it also resets the Binary flag of the plan's items, which
// SavedTextLoadsBackEqual relies on, so the plan cannot be passed as const.
QByteArray savedText(TAblaufPlan& plan)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    plan.SaveToStreamCopy(buffer);
    return buffer.data();
}

void loadBytes(TAblaufPlan& plan, const QByteArray& bytes)
{
    // QBuffer wants a pointer to a byte array it may change, so the const input is copied. The
    // copy is declared before the buffer and therefore outlives it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    plan.LoadFromStream(buffer);
}

// Compares two schedules item by item. Used is left out on purpose: it is read but never written,
// so it would differ after a save and reload.
void expectSameItems(const TAblaufPlan& a, const TAblaufPlan& b)
{
    // A failed ASSERT leaves only this helper, not the calling test. It keeps the loop from asking
    // the shorter list for an item it does not have.
    ASSERT_EQ(a.Items().Count(), b.Items().Count());
    for (qint32 i = 0; i < a.Items().Count(); ++i) {
        SCOPED_TRACE(i);
        const TAblaufPlanItem* x = a.Items().GetItem(i);
        const TAblaufPlanItem* y = b.Items().GetItem(i);
        EXPECT_EQ(x->Caption(), y->Caption());
        EXPECT_EQ(x->Color(), y->Color());
        EXPECT_EQ(x->BGColor(), y->BGColor());
        EXPECT_EQ(x->FileName(), y->FileName());
        EXPECT_EQ(x->Video_MarkIn(), y->Video_MarkIn());
        EXPECT_EQ(x->StreamClass(), y->StreamClass());
        EXPECT_EQ(x->PrimaryLang(), y->PrimaryLang());
        EXPECT_EQ(x->Props(), y->Props());
        EXPECT_EQ(x->LoopsRemaining(), y->LoopsRemaining());
        EXPECT_EQ(x->Lang(), y->Lang());
        EXPECT_EQ(x->Data(), y->Data());
    }
}

TEST(AblaufPlan, BinaryAndTextFormsLoadTheSame)
{
    TAblaufPlan text, binary;
    text.LoadFromFile(fixture("three-items.txt.col"));
    binary.LoadFromFile(fixture("three-items.bin.col"));
    EXPECT_FALSE(text.Items().Binary());
    EXPECT_TRUE(binary.Items().Binary());
    EXPECT_EQ(text.FileName(), fixture("three-items.txt.col"));
    expectSameItems(text, binary);
    EXPECT_TRUE(binary.Items().GetItem(2)->Used());

    // Stops the test here if an item is missing, since the pointers fetched below are used without
    // a null check.
    ASSERT_EQ(text.Items().Count(), 3);
    const TAblaufPlanItem* song = text.Items().GetItem(0);
    EXPECT_EQ(song->Caption(), "Lobpreis");
    EXPECT_EQ(song->Color(), clNone);
    EXPECT_EQ(song->BGColor(), clBtnFace);
    EXPECT_EQ(song->FileName(), "Lieder/Abend.sng") << "a backslash from the file is a folder separator";
    EXPECT_EQ(song->Props(), kLoopBegin);
    // Lang is a bit set in which language n is bit n, so {2, 4} is 4 + 16 = 20. The 0 and the 5 in
    // the file leave no bit behind.
    EXPECT_EQ(song->Lang(), quint8((1u << 2) | (1u << 4))) << "Lang 0, 2, 5, 4 gives {2, 4}";
    EXPECT_FALSE(song->Data().has_value());

    const TAblaufPlanItem* label = text.Items().GetItem(1);
    EXPECT_TRUE(label->IsLabel());
    EXPECT_EQ(label->Color(), 255u);
    EXPECT_EQ(label->Props(), 0);
    EXPECT_EQ(label->PrimaryLang(), 1);
    EXPECT_EQ(label->BGColor(), clDefault);

    const TAblaufPlanItem* video = text.Items().GetItem(2);
    EXPECT_EQ(video->FileName(), "http://example.org/v.mp4");
    EXPECT_TRUE(video->Used()) << "Used is read although never written";
    EXPECT_EQ(video->Data(), QByteArray("\x01\x02\xFF", 3));
    EXPECT_EQ(video->Props(), kLoopBegin | kLoopEnd);
    EXPECT_EQ(video->LoopsRemaining(), 3);
    EXPECT_EQ(video->PrimaryLang(), 2);
}

TEST(AblaufPlan, WriteRules)
{
    TAblaufPlan plan;
    TAblaufPlanItem* plain = plan.Items().Add();
    plain->SetCaption(QStringLiteral("Only caption"));
    // Used is set to a value other than its default, so its absence from the output shows that it
    // is never written, not merely that it was left alone.
    plain->SetUsed(true);
    const QByteArray defaults = savedText(plan);
    EXPECT_TRUE(defaults.contains("Caption = 'Only caption'"));
    // The search text would also match inside "BGColor = clBlack"; the list of absent names below
    // rules that out.
    EXPECT_TRUE(defaults.contains("Color = clBlack")) << "Color is always written";
    EXPECT_TRUE(defaults.contains("Props = []")) << "Props is always written";
    // These are plain substring searches over the whole output, so "Lang" also covers PrimaryLang
    // and "FileName" also covers BGFileName. The caption used above must not contain any of these
    // words.
    for (const char* absent : {"BGColor", "PrimaryLang", "Used", "Video_MarkIn", "LoopsRemaining", "Lang", "Data",
                               "FileName", "CollectionName"})
        EXPECT_FALSE(defaults.contains(absent)) << absent;
    EXPECT_TRUE(defaults.startsWith("object AblaufPlanItems: TAblaufPlanItems\r\n  items = <"));

    // A colour without a name is written as a decimal number: 0x123456 gives the 1193046 expected
    // below.
    plain->SetBGColor(0x123456);
    plain->SetPrimaryLang(3);
    // A negative mark is a real value and has to appear in the output, unlike the untouched
    // Video_MarkIn above.
    plain->SetVideo_MarkOut(-1);
    plain->SetLoopsRemaining(2);
    plain->SetLang(quint8((1u << 2) | (1u << 4)));
    plain->SetData(QByteArray("\xAB", 1));
    plain->SetProps(kLoopEnd);
    const QByteArray set = savedText(plan);
    for (const char* present : {"BGColor = 1193046", "PrimaryLang = 3", "Video_MarkOut = -1", "LoopsRemaining = 2",
                                "Props = [LoopEnd]", "Data = {AB}"})
        EXPECT_TRUE(set.contains(present)) << present;
    // The bit set 20 is written as a list of language numbers, one per line. The check also fixes
    // the CRLF line ends and the indent of eight spaces.
    EXPECT_TRUE(set.contains("Lang = (\r\n        2\r\n        4)")) << set.constData();
    EXPECT_FALSE(set.contains("Used"));
}

TEST(AblaufPlan, SavedTextLoadsBackEqual)
{
    TAblaufPlan binary, again;
    binary.LoadFromFile(fixture("three-items.bin.col"));
    // Makes sure the flag is set just before saving, so that the check after the save can only
    // pass if saving cleared it.
    binary.Items().SetBinary(true);
    loadBytes(again, savedText(binary));
    EXPECT_FALSE(binary.Items().Binary()) << "every save is in text form";
    expectSameItems(binary, again);
    EXPECT_TRUE(savedText(again).contains("FileName = 'Lieder/Abend.sng'"));
    EXPECT_FALSE(again.Items().GetItem(2)->Used()) << "Used is never written";
    EXPECT_FALSE(savedText(again).contains("Extra")) << "unknown item properties are skipped";
}

TEST(AblaufPlan, PathDelimiters)
{
    TAblaufPlanItem item;
    // Only a backslash in an ordinary path becomes a slash. A URL and a network path that starts
    // with two backslashes stay exactly as given. Each backslash is doubled here because of C++
    // escaping.
    const struct {
        QString in, out;
    } cases[] = {
        {"Songs\\Abend.sng", "Songs/Abend.sng"},
        {"Songs/Abend.sng", "Songs/Abend.sng"},
        {"http://host/a\\b", "http://host/a\\b"},
        {"\\\\srv\\share\\a.sng", "\\\\srv\\share\\a.sng"},
    };
    // One item is reused for all cases, and FileName and BGFileName must follow the same rule.
    for (const auto& c : cases) {
        item.SetFileName(c.in);
        EXPECT_EQ(item.FileName(), c.out);
        item.SetBGFileName(c.in);
        EXPECT_EQ(item.BGFileName(), c.out);
    }
}

TEST(AblaufPlan, CollectionLevelNames)
{
    TAblaufPlan plan;
    // This item must be gone after the load, so the count of 0 below shows both that the old list
    // was replaced and that nothing was read from "Items".
    plan.Items().Add()->SetCaption(QStringLiteral("stale"));
    plan.LoadFromFile(fixture("capital-items.col"));
    EXPECT_EQ(plan.Items().Count(), 0) << "\"Items\" is not the item list";
    // The collection name is taken from the object's name in the file, and the next save writes it
    // back in the header line.
    EXPECT_EQ(plan.Items().CollectionName(), "MeinPlan");
    EXPECT_TRUE(savedText(plan).startsWith("object MeinPlan: TAblaufPlanItems"));

    // A name that could not be written back as a name gives the default one.
    QByteArray binary = tunelog::test::readFile(fixture("three-items.bin.col"));
    // 0x0F is the length byte of the name, 15 characters. The replacement is also 15 characters
    // long, so the rest of the stream still reads correctly. The literal is split because the A
    // and b after \x0F would otherwise be taken as further hex digits.
    binary.replace(QByteArray("\x0F" "AblaufPlanItems"), QByteArray("\x0F" "Ablauf Plan\nIte"));
    loadBytes(plan, binary);
    EXPECT_EQ(plan.Items().Count(), 3);
    EXPECT_EQ(plan.Items().CollectionName(), "AblaufPlanItems");
    // The saved text can be parsed again only because the name with a space and a line break was
    // replaced by the default one.
    TAblaufPlan again;
    loadBytes(again, savedText(plan));
    EXPECT_EQ(again.Items().Count(), 3);
}

TEST(AblaufPlan, FailedAndMissingLoads)
{
    TAblaufPlan plan;
    plan.LoadFromFile(fixture("three-items.txt.col"));
    plan.SetModified(true);
    // Loading a missing file does not throw: it empties the list and clears Modified.
    // AppendFromFile, in contrast, throws EFileError for the same file.
    plan.LoadFromFile(fixture("does-not-exist.col"));
    EXPECT_EQ(plan.Items().Count(), 0);
    EXPECT_EQ(plan.FileName(), fixture("three-items.txt.col")) << "a missing file keeps FileName";
    EXPECT_FALSE(plan.Modified());
    plan.LoadFromFile(QString());
    EXPECT_EQ(plan.FileName(), fixture("three-items.txt.col"));

    // Each entry breaks the input at a different point: the binary stream, the end of the text,
    // the type of a property value, or the structure of the object.
    const struct {
        const char* name;
        QByteArray bytes;
    } damaged[] = {
        {"truncated binary", tunelog::test::readFile(fixture("truncated.bin.col"))},
        {"text without its end", "object A: TAblaufPlanItems\r\n  items = <\r\n    item\r\n"},
        {"Lang holding a string", "object A: TAblaufPlanItems\r\n  items = <\r\n    item\r\n      Lang = (\r\n        'x')\r\n    end>\r\nend\r\n"},
        {"Data that is no binary", "object A: TAblaufPlanItems\r\n  items = <\r\n    item\r\n      Data = 5\r\n    end>\r\nend\r\n"},
        {"child object", "object A: TAblaufPlanItems\r\n  object B: TX\r\n  end\r\nend\r\n"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // A good file is loaded before each damaged one, so that the list and FileName have
        // something to lose. Otherwise the checks for empty values would pass without proving
        // anything.
        plan.LoadFromFile(fixture("three-items.txt.col"));
        ASSERT_EQ(plan.Items().Count(), 3);
        EXPECT_THROW(loadBytes(plan, d.bytes), Exception);
        EXPECT_EQ(plan.Items().Count(), 0);
        EXPECT_TRUE(plan.FileName().isEmpty());
        // The Loading flag has to be reset even when an exception leaves the load.
        EXPECT_FALSE(plan.Loading());
    }

    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.col"));
    // 0x10 is the length of the class name, 16 characters. The file ends right after that name, so
    // the reader runs out of data and throws EReadError.
    ASSERT_TRUE(tunelog::test::writeFile(bad, "TPF0\x10TAblaufPlanItems"));
    EXPECT_THROW(plan.LoadFromFile(bad), EReadError);
    // The name of a file that failed to load must not be taken over as FileName.
    EXPECT_TRUE(plan.FileName().isEmpty());
    EXPECT_EQ(plan.Items().Count(), 0);
}

// A load asked to stop (a large schedule read on a worker that the user gave up) ends before
// its next item, in either form (the text form while it is converted too): the list and
// FileName are empty, as after a failed load, and the result says so.
TEST(AblaufPlan, ALoadAskedToStopEndsBeforeItsNextItem)
{
    for (const char* name : {"three-items.txt.col", "three-items.bin.col"}) {
        SCOPED_TRACE(name);
        TAblaufPlan plan;
        int asked = 0;
        // The callback returns true to stop the load, while the load returns true when it ran to
        // its end. The limit of 100 lies above the number of calls these small files need, so this
        // pass only counts them.
        EXPECT_TRUE(plan.LoadFromFile(fixture(name), [&asked] { return ++asked > 100; }));
        EXPECT_EQ(plan.Items().Count(), 3);
        const int perLoad = asked;
        // At least one question per item is expected, which also guarantees that the second
        // question used below really comes.
        EXPECT_GE(perLoad, 3);

        // Fills the list and FileName from another file first, so that finding them empty
        // afterwards is the work of the stopped load.
        plan.LoadFromFile(fixture("songs.col"));
        asked = 0;
        // True is returned on the second call only. A load that ignored it would ask again, get
        // false and push the counter past 2, which the next check reports.
        EXPECT_FALSE(plan.LoadFromFile(fixture(name), [&asked] { return ++asked == 2; }));
        EXPECT_EQ(asked, 2) << "the load went on after it was asked to stop";
        EXPECT_EQ(plan.Items().Count(), 0);
        EXPECT_TRUE(plan.FileName().isEmpty());
        EXPECT_FALSE(plan.Loading());
    }
}

TEST(AblaufPlan, AppendKeepsOrderAndFileName)
{
    TAblaufPlan plan;
    plan.Items().Add()->SetCaption(QStringLiteral("one"));
    plan.Items().Add()->SetCaption(QStringLiteral("two"));
    plan.SetFileName(QStringLiteral("/x/keep.col"));
    int icons = 0;
    // The handler is set after the first two items were added, so the count of 3 below stands for
    // the appended items alone.
    plan.OnItemUpdateIcon = [&](TAblaufPlan&, TAblaufPlanItem&) { ++icons; };
    plan.AppendFromFile(fixture("three-items.txt.col"));
    ASSERT_EQ(plan.Items().Count(), 5);
    const QStringList expected{"one", "two", "Lobpreis", "Predigt", "Video"};
    for (qint32 i = 0; i < 5; ++i)
        EXPECT_EQ(plan.Items().GetItem(i)->Caption(), expected[i]);
    EXPECT_EQ(plan.FileName(), "/x/keep.col");
    EXPECT_EQ(icons, 3);
    EXPECT_EQ(plan.Items().GetItem(4)->Data(), QByteArray("\x01\x02\xFF", 3));
    EXPECT_THROW(plan.AppendFromFile(fixture("does-not-exist.col")), EFileError);
    // A failed append leaves the existing items in place, whereas a failed load empties the list.
    EXPECT_EQ(plan.Items().Count(), 5);
}

TEST(AblaufPlan, AssignCopiesEveryStoredValue)
{
    TAblaufPlan source;
    TAblaufPlanItem* s = source.Items().Add();
    s->SetCaption(QStringLiteral("c"));
    s->SetBGFileName(QStringLiteral("bg/picture.jpg"));
    s->SetDVD_MarkOutTitle(7);
    // Selected is set here to show that Assign does not carry it over, unlike the other values of
    // the item.
    s->SetSelected(true);
    s->SetImageIndex(4);
    s->SetData(QByteArray("d"));
    source.SetButtonHeight(40);

    TAblaufPlanItem copy;
    copy.Assign(*s);
    EXPECT_EQ(copy.BGFileName(), "bg/picture.jpg");
    EXPECT_EQ(copy.DVD_MarkOutTitle(), 7);
    EXPECT_EQ(copy.ImageIndex(), 4);
    EXPECT_FALSE(copy.Selected());
    EXPECT_EQ(copy.Data(), QByteArray("d"));
    EXPECT_FALSE(copy.IsLabel()) << "a data block without file name is no label";

    TAblaufPlan target;
    target.Assign(source);
    ASSERT_EQ(target.Items().Count(), 1);
    EXPECT_EQ(target.Items().GetItem(0)->BGFileName(), "bg/picture.jpg");
    EXPECT_EQ(target.ButtonHeight(), 40);
}

TEST(AblaufPlan, SaveToFileReplacesSafely)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Autosave.col"));
    // A file already exists at the target, so the save has to replace it rather than just create
    // it.
    ASSERT_TRUE(tunelog::test::writeFile(path, "old"));
    TAblaufPlan plan;
    plan.LoadFromFile(fixture("three-items.bin.col"));
    plan.SetModified(true);
    // Saving a copy leaves Modified and FileName as they were; SaveToFile below clears the one and
    // takes over the new path for the other.
    plan.SaveToFileCopy(dir.filePath(QStringLiteral("copy.col")));
    EXPECT_TRUE(plan.Modified());
    EXPECT_EQ(plan.FileName(), fixture("three-items.bin.col"));
    plan.SaveToFile(path);
    EXPECT_FALSE(plan.Modified());
    EXPECT_EQ(plan.FileName(), path);
    EXPECT_TRUE(tunelog::test::readFile(path).startsWith("object AblaufPlanItems"));
    // No temporary file with the $$$ extension may remain next to the target after a successful
    // save.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Autosave.$$$"))));

    EXPECT_THROW(plan.SaveToFile(dir.filePath(QStringLiteral("missing/folder/x.col"))), EFileError);
    // The path changes only when a save succeeds, so after the failure FileName still names the
    // last file written.
    EXPECT_EQ(plan.FileName(), path);

    TAblaufPlan reread;
    reread.LoadFromFile(path);
    expectSameItems(plan, reread);
}

TEST(AblaufPlanItems, ListOperations)
{
    TAblaufPlan plan;
    TAblaufPlanItems& items = plan.Items();
    for (const char* c : {"beta", "Alpha", "gamma", "alpha"})
        items.Add()->SetCaption(QLatin1StringView(c));
    // Two names differ only in case, at index 0 and index 2. The search ignores case and must
    // return the item at index 2.
    items.GetItem(0)->SetFileName(QStringLiteral("A.sng"));
    items.GetItem(2)->SetFileName(QStringLiteral("a.SNG"));
    EXPECT_EQ(items.FindItemIDFromFileName(QStringLiteral("a.sng")), items.GetItem(2)) << "the last match";
    EXPECT_EQ(items.FindItemIDFromFileName(QStringLiteral("b.sng")), nullptr);
    EXPECT_EQ(items.FindItemID(items.GetItem(3)->ID()), items.GetItem(3));
    EXPECT_EQ(items.Last(), items.GetItem(3));

    int wholeList = 0;
    // A null item tells the handler that the whole list changed, not a single item. Only those
    // calls are counted, and a sort must cause exactly one.
    plan.OnItemsChanged = [&](TAblaufPlanItem* item) { wholeList += item == nullptr; };
    items.Sort();
    EXPECT_EQ(wholeList, 1);
    QStringList order;
    for (qint32 i = 0; i < items.Count(); ++i)
        order << items.GetItem(i)->Caption();
    // Sorting ignores case. The two equal captions stay in the order they were added: "Alpha" was
    // at index 1 and "alpha" at index 3.
    EXPECT_EQ(order, (QStringList{"Alpha", "alpha", "beta", "gamma"}));

    TAblaufPlanItem* inserted = items.Insert(1);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(items.GetItem(1), inserted);
    // The item is already in this list, so AddItem moves it instead of adding it twice; index -1
    // means the end.
    EXPECT_EQ(items.AddItem(inserted, -1), inserted);
    EXPECT_EQ(items.Last(), inserted);

    // An item of another schedule moves over and gets a new ID there.
    TAblaufPlan other;
    other.Items().Add()->SetCaption(QStringLiteral("moved"));
    other.Items().Add()->SetCaption(QStringLiteral("stays"));
    int otherChanges = 0;
    other.OnItemsChanged = [&](TAblaufPlanItem* item) { otherChanges += item == nullptr; };
    TAblaufPlanItem* moved = other.Items().GetItem(0);
    // The same object changes its owner and no copy is made, so the pointer stays valid. This list
    // grows to 6 items and the other one shrinks to 1.
    EXPECT_EQ(items.AddItem(moved, 0), moved);
    EXPECT_EQ(moved->AblaufPlan(), &plan);
    EXPECT_EQ(items.GetItem(0), moved);
    EXPECT_EQ(items.FindItemID(moved->ID()), moved);
    EXPECT_EQ(other.Items().Count(), 1);
    EXPECT_EQ(other.Items().GetItem(0)->Caption(), "stays");
    EXPECT_EQ(otherChanges, 1);
    // Deleting an item takes it out of its list by itself, which brings the count from 6 back to
    // 5.
    delete moved;
    EXPECT_EQ(items.Count(), 5);

    TAblaufPlanItems loose(nullptr);
    EXPECT_EQ(loose.Insert(0), nullptr) << "no schedule, no new item";
    plan.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_TRUE(plan.FileName().isEmpty());
}

} // namespace
