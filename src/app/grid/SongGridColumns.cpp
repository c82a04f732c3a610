/*
 * Holds the fixed table of the song grid's columns and answers questions about it by column
 * number. A column's number is its position in the table, and the field name is the way to find
 * that number. The lookup returns -1 for an unknown field, while the other functions index the
 * table without a range check, so callers must test the result first. The table is constant, so
 * references and strings taken from it stay valid for the whole run.
 */
#include "app/grid/SongGridColumns.h"

#include <QtGlobal>

namespace tunelog {

namespace {
using K = TSongColumnKind;
// Reordering rows renumbers the columns for every caller that keeps a number. More rows than
// SongGridColumnCount fail to compile, but fewer would leave empty entries with null strings at
// the end. The first string and the field name can differ, as in the HasChords row, and lookups
// use the field name. QT_TRID_NOOP only marks an id for translation. The last entry is set just
// for QACheck rows, with the names that qaGlyphStrip accepts.
constexpr std::array<TSongGridColumnDef, SongGridColumnCount> kColumns{{
    {"cxSongGridDBTableView1Title", "Title", QT_TRID_NOOP("IDS_Col_Title"), 205, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1TitleLang2", "TitleLang2", QT_TRID_NOOP("IDS_Col_TitleLang2"), 141, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1TitleLang3", "TitleLang3", QT_TRID_NOOP("IDS_Col_TitleLang3"), 141, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1TitleLang4", "TitleLang4", QT_TRID_NOOP("IDS_Col_TitleLang4"), 141, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1OTitle", "OTitle", QT_TRID_NOOP("IDS_Col_OTitle"), 200, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Key", "Key", QT_TRID_NOOP("IDS_Col_Key"), 61, K::Key, true, true, true, nullptr},
    {"cxSongGridDBTableView1Column1", "HasChords", QT_TRID_NOOP("IDS_Col_HasChords"), 61, K::CheckBox, true, true, true, nullptr},
    {"cxSongGridDBTableView1Author", "Author", QT_TRID_NOOP("IDS_Col_Author"), 208, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Musik", "Musik", QT_TRID_NOOP("IDS_Col_Musik"), 190, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Translation", "Translation", QT_TRID_NOOP("IDS_Col_Translation"), 193, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Copyright", "Copyright", QT_TRID_NOOP("IDS_Col_Copyright"), 192, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1NatCopyright", "NatCopyright", QT_TRID_NOOP("IDS_Col_NatCopyright"), 126, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Rights", "Rights", QT_TRID_NOOP("IDS_Col_Rights"), 160, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1DBSongbook", "Songbook", QT_TRID_NOOP("IDS_Col_Songbook"), 146, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1CCLI", "CCLI", QT_TRID_NOOP("IDS_Col_CCLI"), 0, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Bible", "Bible", QT_TRID_NOOP("IDS_Col_Bible"), 179, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1QuickFind", "QuickFind", QT_TRID_NOOP("IDS_Col_QuickFind"), 83, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1ChurchSongID", "ChurchSongID", QT_TRID_NOOP("IDS_Col_ChurchSongID"), 93, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Folder", "Folder", QT_TRID_NOOP("IDS_Col_Folder"), 266, K::Text, true, true, true, nullptr},
    {"cxSongGridDBTableView1FileName", "FileName", QT_TRID_NOOP("IDS_Col_FileName"), 390, K::Text, true, true, false, nullptr},
    {"cxSongGridDBTableView1Comment", "Comment", QT_TRID_NOOP("IDS_Col_Comment"), 95, K::Memo, true, true, false, nullptr},
    {"cxSongGridDBTableView1AddInfo", "AddCopyrightInfo", QT_TRID_NOOP("IDS_Col_AddCopyrightInfo"), 0, K::Memo, true, true, true, nullptr},
    {"cxSongGridDBTableView1SongQAText", "SongQAText", QT_TRID_NOOP("IDS_Col_SongQAText"), 47, K::QACheck, true, true, false, "spellcheck"},
    {"cxSongGridDBTableView1SongQACopyright", "SongQACopyright", QT_TRID_NOOP("IDS_Col_SongQACopyright"), 47, K::QACheck, true, true, false, "copyright"},
    {"cxSongGridDBTableView1SongQALayout", "SongQALayout", QT_TRID_NOOP("IDS_Col_SongQALayout"), 47, K::QACheck, true, true, false, "layout"},
    {"cxSongGridDBTableView1SongQASongID", "SongQASongID", QT_TRID_NOOP("IDS_Col_SongQASongID"), 47, K::QACheck, true, true, false, "songid"},
    {"cxSongGridDBTableView1SongQAPublisherOK", "SongQAPublisher", QT_TRID_NOOP("IDS_Col_SongQAPublisher"), 47, K::QACheck, true, false, false, "publisher"},
    {"cxSongGridDBTableView1AblaufplanIndex", "AblaufplanIndex", QT_TRID_NOOP("IDS_Col_AblaufplanIndex"), 0, K::Number, false, true, false, nullptr},
    {"cxSongGridDBTableView1TransposedKey", "TransposedKey", QT_TRID_NOOP("IDS_Col_TransposedKey"), 0, K::Text, false, false, false, nullptr},
}};
} // namespace

const std::array<TSongGridColumnDef, SongGridColumnCount>& songGridColumns()
{
    return kColumns;
}

// Searches from the front and ignores case, so "ccli" gives 14, counting from 0. An unknown or
// empty name gives -1.
int songGridColumnByField(QStringView field)
{
    for (int i = 0; i < SongGridColumnCount; ++i)
        if (field.compare(QLatin1String(kColumns[i].field), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString songGridColumnCaption(int column)
{
    // Translated at each call, so a caption follows a change of language; qtTrId returns the id
    // itself when no translation is loaded.
    return qtTrId(kColumns[column].captionId);
}

// A width of 0 in the table means that no width of its own is set. Title gives 205, while CCLI,
// AddCopyrightInfo, AblaufplanIndex and TransposedKey get SongGridDefaultWidth.
int songGridColumnWidth(int column)
{
    const int w = kColumns[column].width;
    return w > 0 ? w : SongGridDefaultWidth;
}

// True for AblaufplanIndex through its kind, and for CCLI and ChurchSongID by name, because the
// table lists those two as text. Changing their kind instead would affect everything else that
// goes by the kind.
bool songGridColumnHoldsNumbers(int column)
{
    const QLatin1StringView field(kColumns[column].field);
    // These comparisons respect case, unlike songGridColumnByField, so the literals must match the
    // table's spelling exactly. Renaming either field there without changing it here would
    // silently turn the answer to false.
    return kColumns[column].kind == TSongColumnKind::Number || field == QLatin1StringView("CCLI")
           || field == QLatin1StringView("ChurchSongID");
}

} // namespace tunelog
