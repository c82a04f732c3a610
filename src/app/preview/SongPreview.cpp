/*
 * Shows the focused song's text in a coloured memo and carries the user's edits back to that
 * song's record and file. A focus or row change in the grid leads to FocusedRecordChanged, which
 * reads the file, cuts it to the display limits and fills the memo; the highlighter colours it
 * line by line, handing the language number on as block state. Typing puts the shown record into
 * edit, and posting it runs WriteBack, which saves through WriteBackSong. A refused post leaves
 * the typed text in the memo until its edit is saved or dropped. AttachTables must run before the
 * first edit, because pending text is recognised only in the tables it registers.
 */
#include "app/preview/SongPreview.h"

#include "app/preview/SongPreviewHost.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"
#include "songs/SongFileRead.h"
#include "songs/SongTableModel.h"

#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/gui/VUtil.h"
#include "textrender/DarkModeColors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTextBlock>

namespace tunelog {

namespace {

constexpr quint32 kWhite = 0xFFFFFFu;

// A text ID and the English text that goes with it; inGroup hands both to TextById.
struct SectionText {
    const char* Id;
    const char* English;
};

// One kind of song part: the first words that mark it and the background its label line gets.
// Color holds red in the lowest byte, as toQColor unpacks it.
struct LabelGroup {
    QStringList Words;
    QList<SectionText> Texts; // translatable names of the group
    quint32 Color;
};

const QList<LabelGroup>& labelGroups()
{
    // SongPartColor takes the first group that matches, so a word listed in two groups would get
    // the colour of the earlier one.
    static const QList<LabelGroup> groups{
        {{QStringLiteral("Pre-Chorus"), QStringLiteral("Pre-Refrain"), QStringLiteral("Pre-Bridge"),
          QStringLiteral("Pre-Coda")},
         {},
         0xFF55AAu},
        {{QStringLiteral("Refrain"), QStringLiteral("Chorus")}, {{"IDS_SongPartChorus", "Chorus"}}, 0xFF0080u},
        {{QStringLiteral("Vers"), QStringLiteral("Verse"), QStringLiteral("Strophe")},
         {{"IDS_SongPartVerse", "Verse"}},
         0xFF8000u},
        {{QStringLiteral("Intro"), QStringLiteral("Coda"), QStringLiteral("Ending"), QStringLiteral("Outro")},
         {{"IDS_SongPartIntro", "Intro"}, {"IDS_SongPartCoda", "Coda"}, {"IDS_SongPartEnding", "Ending"}},
         0x408000u},
        {{QStringLiteral("Bridge"), QStringLiteral("Interlude"), QStringLiteral("Zwischenspiel"), QStringLiteral("Misc"),
          QStringLiteral("Andere"), QStringLiteral("Instrumental"), QStringLiteral("Turnaround"), QStringLiteral("Tag")},
         {{"IDS_SongPartBridge", "Bridge"}, {"IDS_SongPartInterlude", "Interlude"}},
         204u},
        {{QStringLiteral("Part"), QStringLiteral("Teil")}, {}, 0xFF8000u},
        {{QStringLiteral("Hidden"), QStringLiteral("Invisible"), QStringLiteral("Comment")}, {}, 0xC0C0C0u},
        {{QStringLiteral("Unbenannt"), QStringLiteral("Untitled"), QStringLiteral("Unbekannt"), QStringLiteral("Unknown"),
          QStringLiteral("Dummy")},
         {},
         0xFFB062u},
        {{QStringLiteral("Title"), QStringLiteral("Copyright")}, {}, 0x00FFFFu},
        {{QStringLiteral("Chor"), QStringLiteral("Solo")}, {}, 0xFFB0AAu},
    };
    return groups;
}

bool inGroup(const QString& word, const LabelGroup& group)
{
    if (MatchTextAnsi(word, group.Words))
        return true;
    // The names are looked up on each call instead of being stored in the static table, so the
    // comparison uses what TextById returns at that moment.
    for (const SectionText& t : group.Texts)
        if (TextById(t.Id, t.English).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isUpperAsciiLetter(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

QColor toQColor(quint32 c)
{
    // Red is the lowest byte and blue the third, the reverse of the usual RRGGBB reading: 0xFF8000
    // gives red 0, green 128 and blue 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Carries a line's background from the highlighter to TSongMemo::paintEvent, which fills the full
// width of the viewport; a character format would only colour behind the text. The text block owns
// the object and deletes it.
class TSongBlockData : public QTextBlockUserData {
public:
    explicit TSongBlockData(quint32 background) : Background(background) {}
    quint32 Background;
};

} // namespace

// ------------------------------------------------------------------------------ colouring

quint32 SongPartColor(const QString& Text)
{
    if (StartsTextAnsi(QStringLiteral("$$M="), Text))
        return 0xFFB062u;
    // A label is one word, or two words with a single blank between them. A trailing blank counts
    // too: "Verse 1 " holds two blanks and is treated as ordinary text.
    if (CountChar(Text, u' ') > 1)
        return kSongNoColor;
    const TRecStringDynArray words = SplitByChar(Text, u' ');
    if (words.Count == 0)
        return kSongNoColor;
    const QString firstWord = words.Items[0];
    if (words.Count == 2) {
        QString second = TrimBlanks(words.Items[1]);
        // "Part A" and "Teil B" are settled here, before the number check. Only the first letter
        // of the second word is tested, so "Part Abc" is coloured as well.
        if (firstWord.size() == 4 && MatchTextAnsi(firstWord, {QStringLiteral("Part"), QStringLiteral("Teil")})
            && isUpperAsciiLetter(FirstChar(second)))
            return 0xFF8000u;
        // One small letter may follow the number: "Verse 2b" loses the "b" and "2" passes as an
        // integer, while "Verse two" leaves "tw" and is no label.
        const QChar last = LastChar(second);
        if (last >= u'a' && last <= u'z') {
            second.chop(1);
            if (!IsValidInteger(second))
                return kSongNoColor;
        }
        // Without a small letter at the end, the second word may be a single capital, a number or
        // empty: "Chorus A" and "Chorus 2" pass, "Chorus AB" does not.
        const bool oneCapital = second.size() == 1 && isUpperAsciiLetter(second[0]);
        if (!oneCapital && !second.isEmpty() && !IsValidInteger(second))
            return kSongNoColor;
    }
    for (const LabelGroup& g : labelGroups())
        if (inGroup(firstWord, g))
            return g.Color;
    return kSongNoColor;
}

TSongTextColors SongTextColors(bool dark)
{
    // In the byte order of toQColor these are blue for the first language, red for separators,
    // black for the other languages and a white background.
    TSongTextColors c{0xFF0000u, 0x0000FFu, 0x000000u, 0xFFFFFFu};
    if (dark) {
        c.FirstLanguage = DarkModeColor(c.FirstLanguage);
        c.Separator = DarkModeColor(c.Separator);
        c.OtherLanguage = DarkModeColor(c.OtherLanguage);
        c.Background = 0x262626u;
    }
    return c;
}

// On entry lang is the language this line would have by position; on return it is the one for the
// next line, so lines must be passed in order. With LangCount 2, three plain lines starting at 1
// get languages 1, 2 and 1, because the 3 left by the second line wraps at the top. With LangCount
// 0 the wrap brings each plain line back to 1, so they all get the first language's colour.
TSongLineFormat ColorizeSongLine(const QString& line, qint32 LangCount, const TSongTextColors& colors, qint32& lang)
{
    if (lang > LangCount)
        lang = 1;
    const quint32 label = SongPartColor(line);
    if (label != kSongNoColor) {
        // A label starts a new part, so the line below it begins with the first language again,
        // whatever the count had reached.
        lang = 1;
        return {label, kWhite, true};
    }
    // Cleared for lines that do not use up a language: an empty line, and a line whose leading
    // word contains a second "#".
    bool advance = true;
    if (line.isEmpty()) {
        advance = false;
    } else if (MatchTextAnsi(line, {QStringLiteral("---"), QStringLiteral("--"), QStringLiteral("--A"),
                                    QStringLiteral("--P")})) {
        // Language 0 selects the separator colour below, and the increment at the end makes the
        // next line language 1.
        lang = 0;
    } else if (FirstChar(line) == u'#') {
        // Only the characters up to the first blank are searched for a language digit, and the
        // last digit from 1 to 4 wins. "#2 text" is language 2 and hands on 3; "##3 text" is
        // language 3 and hands on 3 again, since the second "#" stops the advance.
        const qsizetype blank = line.indexOf(u' ');
        const qsizetype end = blank < 0 ? line.size() : blank + 1;
        for (qsizetype k = 1; k < end; ++k) {
            const QChar c = line[k];
            if (c == u'#')
                advance = false;
            else if (c >= u'1' && c <= u'4')
                lang = c.unicode() - u'0';
        }
    }
    // A song with one language is shown in the plain colour, not in the highlighted one for the
    // first language. The 2 set here exceeds LangCount and wraps back to 1 on the next line.
    if (LangCount == 1 && lang == 1)
        lang = 2;
    TSongLineFormat f{colors.Background, colors.OtherLanguage, false};
    if (lang == 0)
        f = {colors.Background, colors.Separator, true};
    else if (lang == 1)
        f = {colors.Background, colors.FirstLanguage, true};
    if (advance)
        ++lang;
    return f;
}

QList<TSongLineFormat> ColorizeSongText(const QStringList& lines, qint32 LangCount, bool dark)
{
    const TSongTextColors colors = SongTextColors(dark);
    QList<TSongLineFormat> out;
    out.reserve(lines.size());
    // One counter runs through the whole list, since the colour of a line depends on the lines
    // above it.
    qint32 lang = 1;
    for (const QString& line : lines)
        out.append(ColorizeSongLine(line, LangCount, colors, lang));
    return out;
}

// Joins the lines with line feeds, keeping each within kPreviewLineLimit and the whole within
// kPreviewTextLimit. *shortened reports whether anything was left out; the caller uses it to keep
// a cut text read-only, as saving one would lose the rest of the song. shortened may be null.
QString PreviewTextOf(const QStringList& lines, bool* shortened)
{
    bool cut = false;
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (text.size() >= kPreviewTextLimit) {
            cut = true;
            break;
        }
        if (i > 0)
            text += u'\n';
        const QString& line = lines[i];
        qsizetype take = qMin(line.size(), kPreviewLineLimit);
        // The line feed just added may have used up the last free character; take is then 0, and a
        // line that is not empty counts as cut.
        take = qMin(take, qMax<qsizetype>(0, kPreviewTextLimit - text.size()));
        // Never half a surrogate pair.
        if (take > 0 && take < line.size() && line[take - 1].isHighSurrogate())
            --take;
        cut = cut || take < line.size();
        text += QStringView(line).left(take);
    }
    if (shortened)
        *shortened = cut;
    return text;
}

// ------------------------------------------------------------------------------ highlighter

TSongTextHighlighter::TSongTextHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TSongTextHighlighter::SetLangCount(qint32 LangCount)
{
    if (LangCount == FLangCount)
        return;
    // The count influences the language of each line, so the whole document is coloured again and
    // not just one block.
    FLangCount = LangCount;
    rehighlight();
}

void TSongTextHighlighter::SetDark(bool dark)
{
    if (dark == FDark)
        return;
    FDark = dark;
    rehighlight();
}

quint32 TSongTextHighlighter::BlockBackground(const QTextBlock& block) const
{
    // A block that has not been highlighted yet carries no data and gets the plain background of
    // the current style.
    if (const auto* data = dynamic_cast<const TSongBlockData*>(block.userData()))
        return data->Background;
    return SongTextColors(FDark).Background;
}

void TSongTextHighlighter::highlightBlock(const QString& text)
{
    // The state of a block is the language number for the block after it; the first block sees -1
    // and starts at 1. When an edit changes this state, QSyntaxHighlighter goes on to the
    // following blocks by itself, so a new label or separator line recolours the text below it.
    qint32 lang = previousBlockState();
    if (lang < 0)
        lang = 1;
    // Only the head of an overlong line is examined, which bounds the cost per keystroke, but the
    // format found is applied to the full line.
    const TSongLineFormat f =
        ColorizeSongLine(text.size() > kHighlightLineLimit ? text.left(kHighlightLineLimit) : text, FLangCount,
                         SongTextColors(FDark), lang);
    QTextCharFormat format;
    format.setForeground(toQColor(f.Color));
    format.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
    setFormat(0, int(text.size()), format);
    setCurrentBlockState(lang);
    // An existing data object is updated in place; a new one passes into the ownership of the
    // block.
    auto* data = dynamic_cast<TSongBlockData*>(currentBlockUserData());
    if (data)
        data->Background = f.Background;
    else
        setCurrentBlockUserData(new TSongBlockData(f.Background));
}

// ------------------------------------------------------------------------------ memo

TSongMemo::TSongMemo(QWidget* parent) : QPlainTextEdit(parent), FHighlighter(new TSongTextHighlighter(document()))
{
    // The memo stays read-only until TSongPreview allows typing, which needs edit mode and a file
    // shown in full.
    setReadOnly(true);
    updateDarkStyle();
}

void TSongMemo::updateDarkStyle()
{
    FHighlighter->SetDark(StyleClientIsBlack(this));
    // The backgrounds are painted by this class, so the viewport needs a repaint of its own
    // besides the new text formats.
    viewport()->update();
}

void TSongMemo::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateDarkStyle();
}

void TSongMemo::paintEvent(QPaintEvent* event)
{
    {
        // Paragraph backgrounds across the whole width, the plain background below the text.
        QPainter painter(viewport());
        const QRect area = event->rect();
        painter.fillRect(area, toQColor(SongTextColors(FHighlighter->Dark()).Background));
        const QPointF offset = contentOffset();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF r = blockBoundingGeometry(block).translated(offset);
            // Blocks run from top to bottom, so the first one below the exposed area ends the loop
            // and a long song costs only its visible part.
            if (r.top() > area.bottom())
                break;
            if (!block.isVisible())
                continue;
            painter.fillRect(QRectF(area.left(), r.top(), area.width(), r.height()),
                             toQColor(FHighlighter->BlockBackground(block)));
        }
    }
    // The painter above has ended with its block by now. The base class opens its own painter on
    // the same viewport, and two may not be active at once; the text then goes on top of the
    // backgrounds.
    QPlainTextEdit::paintEvent(event);
}

// ------------------------------------------------------------------------------ preview

class TSongPreview::TableWatch : private SongTableListener {
public:
    TableWatch(TSongPreview& owner, SongTable& table) : FOwner(owner), FTable(table), FClearer(table)
    {
        FTable.addListener(this);
    }

private:
    // Tells whether the grid shows this table and, for a row of 0 or more, whether that row has
    // the focus; -1 asks about the table alone.
    bool shown(int row) const
    {
        return FOwner.FGrid.Table && FOwner.FGrid.Table() == &FTable
               && (row < 0 || (FOwner.FGrid.CurrentRow && FOwner.FGrid.CurrentRow() == row));
    }
    void tableAboutToReset() override {}
    void tableReset() override
    {
        if (!shown(-1))
            return;
        // A reset may have replaced values as well as removed the shown record, so the language
        // count is read anew before the record is looked for.
        FOwner.RefreshLangCount();
        FOwner.ShownRowsRemoved(FTable);
    }
    void rowAboutToBeInserted(int) override {}
    void rowInserted() override {}
    void rowAboutToBeRemoved(int) override {}
    void rowRemoved() override
    {
        if (shown(-1))
            FOwner.ShownRowsRemoved(FTable);
    }
    void rowChanged(int row) override
    {
        // Tested before the focus check, because the record of the kept text is usually no longer
        // the focused one.
        if (FOwner.FKeepsRefusedText && &FTable == FOwner.FShownTable) {
            // The kept text's record: once its edit has ended (saved or dropped), the
            // preview lets the text go.
            if (FOwner.ShownTextPending())
                FOwner.RefreshLangCount();
            else
                FOwner.ReleaseRefusedText();
            return;
        }
        if (shown(row))
            FOwner.RefreshLangCount();
    }
    void rowAboutToBeMoved(int, int) override {}
    void rowMoved() override {}

    TSongPreview& FOwner;
    SongTable& FTable;
    TCopyrightCheckClearer FClearer;
};

TSongPreview::TSongPreview(TSongMemo* memo, QComboBox* langCount, QDockWidget* dock, TSongGridAccess grid,
                           QObject* parent)
    : QObject(parent), SongMemo(memo), DBLangCount(langCount), FDock(dock), FGrid(std::move(grid))
{
    if (FDock)
        FDockCaption = FDock->windowTitle();
    // modificationChanged reports only the change from unmodified to modified, so SongMemoChange
    // runs on the first keystroke after a load or save and not on each one.
    connect(SongMemo->document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (modified)
            SongMemoChange();
    });
    // activated is emitted for a choice made by the user, not for setCurrentIndex, so
    // RefreshLangCount does not come back here as an edit.
    if (DBLangCount)
        connect(DBLangCount, &QComboBox::activated, this, [this](int index) { LangCountChosen(index); });
}

// Defaulted here because TableWatch is complete only in this file, and destroying FWatches needs
// the complete type.
TSongPreview::~TSongPreview() = default;

void TSongPreview::AttachTables(SongTable& songs, SongTable& schedule)
{
    FWatches.clear();
    FWatches.push_back(std::make_unique<TableWatch>(*this, songs));
    FWatches.push_back(std::make_unique<TableWatch>(*this, schedule));
    // Also serves as the list of tables that may be dereferenced: FShownTable is looked up in it
    // before its state is read.
    FTables = {&songs, &schedule};
}

SongTable::BeforePostHook TSongPreview::WriteBackHandler()
{
    // The handler captures this, so the preview must exist for as long as a table can call it.
    return [this](SongTable& table) { WriteBack(table); };
}

void TSongPreview::TrackFocus(QAbstractItemView* grid)
{
    // Stored before the early return, so that passing null also stops the deferred retry below
    // from attaching again.
    FGridView = grid;
    QItemSelectionModel* selection = grid ? grid->selectionModel() : nullptr;
    if (!selection || selection == FTrackedSelection)
        return;
    FTrackedSelection = selection;
    // A filter, a table switch or a rescan changes the grid's rows without moving the focus
    // through the selection model; the song shown may have left the grid.
    for (const QMetaObject::Connection& c : std::as_const(FModelConnections))
        disconnect(c);
    // Without dropping the old connections, a former model that lives on would still make the
    // preview follow the grid.
    FModelConnections.clear();
    if (QAbstractItemModel* model = grid->model()) {
        const auto changed = [this] { GridRowsChanged(); };
        FModelConnections << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                          << connect(model, &QAbstractItemModel::modelReset, this, changed)
                          << connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    }
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this] { GridFocusMoved(); });
    connect(selection, &QObject::destroyed, this, [this] {
        FTrackedSelection = nullptr;
        // The grid replaces its selection model when it changes its model; the successor is
        // taken up once the change is complete (the focus may have moved meanwhile).
        QMetaObject::invokeMethod(
            this,
            [this] {
                // If TrackFocus was called in the meantime, FTrackedSelection is set again and
                // there is nothing left to do.
                if (FGridView && !FTrackedSelection) {
                    TrackFocus(FGridView);
                    GridFocusMoved();
                }
            },
            Qt::QueuedConnection);
    });
}

void TSongPreview::GridFocusMoved()
{
    // The pending edit of the row left was posted already: a view submits its model when
    // the current row changes (a refused post was shown by the model and stays pending).
    if (ShownTextPending()) {
        // The text typed is still pending: either the focus is on its record still (the grid
        // changed its model) or the post was refused. Loading another song would lose it.
        if (!ShowsFocusedRecord())
            KeepRefusedText();
        return;
    }
    FocusedRecordChanged();
}

// Compares record numbers, not rows, so sorting or inserting rows does not make the shown song
// look like another one. Without a focused row the answer is true only when the memo shows no
// record, which FShownRecNo 0 stands for.
bool TSongPreview::ShowsFocusedRecord() const
{
    SongTable* table = FGrid.Table ? FGrid.Table() : nullptr;
    const int row = table && FGrid.CurrentRow ? FGrid.CurrentRow() : -1;
    if (!table || row < 0 || row >= table->recordCount())
        return FShownRecNo == 0;
    return table == FShownTable && table->record(row).recNo() == FShownRecNo;
}

void TSongPreview::GridRowsChanged()
{
    // Once the grid has settled (a view sets its new focus after the change).
    if (FFollowDue)
        return;
    // Several model signals in a row lead to one queued call. The flag is cleared first thing in
    // that call, so a change caused by the post inside it can queue another.
    FFollowDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FFollowDue = false;
            // Kept text waits for a post that saves it or for Escape, not for the grid.
            if (FKeepsRefusedText || ShowsFocusedRecord())
                return;
            // The rows changed without a focus move, so the view may not have submitted the edit.
            // It is posted before the memo is reloaded; if the text is still pending afterwards,
            // the post was refused and the text must be kept.
            PostShownEdit();
            if (ShownTextPending()) {
                KeepRefusedText();
                return;
            }
            FocusedRecordChanged();
        },
        Qt::QueuedConnection);
}

// Posts the pending edit only if it belongs to the record the preview shows. A failure is reported
// and not passed on, since the caller runs from the event loop; it learns the result from
// ShownTextPending.
void TSongPreview::PostShownEdit()
{
    if (!FShownTable || !FTables.contains(FShownTable) || FShownTable->state() != SongTableState::Edit)
        return;
    if (FShownTable->editBuffer().recNo() != FShownRecNo)
        return;
    try {
        FShownTable->post();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

bool TSongPreview::ShownTextPending() const
{
    // The table must be known before its state is asked, and the edit buffer is read only in the
    // Edit state, so the order of these tests matters.
    return FSongMemoModified && FShownTable && FTables.contains(FShownTable)
           && FShownTable->state() == SongTableState::Edit && FShownTable->editBuffer().recNo() == FShownRecNo;
}

void TSongPreview::KeepRefusedText()
{
    // Set before RefreshLangCount, which uses it to show the count of the kept record instead of
    // the focused one.
    FKeepsRefusedText = true;
    if (FDock)
        FDock->setWindowTitle(qtTrId("IDS_PreviewNotSaved").arg(FSongMemoSongFileName));
    RefreshLangCount();
}

void TSongPreview::ReleaseRefusedText()
{
    FKeepsRefusedText = false;
    if (FDock)
        FDock->setWindowTitle(FSongMemoSongFileName.isEmpty() ? FDockCaption : FSongMemoSongFileName);
    // FSongMemoModified tells the two endings apart: WriteBack clears it after a successful save,
    // whereas a cancelled edit leaves it set. Both ways reload later through the event loop,
    // because this runs while the table is still posting or notifying.
    if (FSongMemoModified) {
        // Dropped: the preview shows what the grid's focused song's file holds.
        QMetaObject::invokeMethod(this, [this] { FocusedRecordChanged(); }, Qt::QueuedConnection);
    } else {
        // Saved: the preview follows the grid once it has settled.
        GridRowsChanged();
    }
}

void TSongPreview::ShownRowsRemoved(const SongTable& table)
{
    // The record number decides whether the shown record is still there; its row may have shifted
    // when another row was removed.
    if (FSongMemoSongFileName.isEmpty() || &table != FShownTable || table.rowOfRecNo(FShownRecNo) >= 0)
        return;
    // Naming no file meanwhile, a typed edit is refused with a message instead of landing in
    // the song that takes the removed one's place.
    FSongMemoSongFileName.clear();
    QMetaObject::invokeMethod(this, [this] { FocusedRecordChanged(); }, Qt::QueuedConnection);
}

void TSongPreview::FocusedRecordChanged()
{
    // Cleared first, since RefreshLangCount below must already read the grid's focused record.
    FKeepsRefusedText = false;
    SongTable* table = FGrid.Table ? FGrid.Table() : nullptr;
    const int row = table && FGrid.CurrentRow ? FGrid.CurrentRow() : -1;
    const QString path = table && row >= 0 && row < table->recordCount()
                             ? NullToText(table->value(row, SongField::AbsoluteFileName))
                             : QString();
    FSongMemoSongFileName = path;
    const bool hasRow = table && row >= 0 && row < table->recordCount();
    FShownTable = hasRow ? table : nullptr;
    FShownRecNo = hasRow ? table->record(row).recNo() : 0;
    // Stays invalid unless the whole file is read, and an invalid stamp is not compared by the
    // write-back.
    FSongMemoStamp = {};
    if (FDock)
        FDock->setWindowTitle(path.isEmpty() ? FDockCaption : path);
    RefreshLangCount();

    QString text;
    QString error;
    FShortened = false;
    if (!path.isEmpty()) {
        try {
            // Of a file larger than any song only the head is read: shown shortened (so never
            // edited here), and without a stamp, since it is not what the whole file holds.
            bool whole = true;
            const QByteArray bytes = ReadSongFileToShow(path, &whole);
            // Checked before the text is built, so bytes that cannot be decoded end in the catch
            // block and never reach the memo as editable text.
            CheckSongFileDecodable(path, bytes);
            if (whole)
                FSongMemoStamp = platform::fileStampOf(path, bytes);
            text = PreviewTextOf(SongTextLines(SongFileLinesOf(bytes)), &FShortened);
            FShortened = FShortened || !whole;
        } catch (const std::exception& e) {
            // Naming no file, the preview can never be written into this or another song.
            error = ExceptionMessage(e);
            FSongMemoSongFileName.clear();
        }
    }
    if (FDock && FShortened)
        FDock->setWindowTitle(qtTrId("IDS_PreviewShortened").arg(path));
    // Filling the memo can change the document's modified state; FLoading keeps SongMemoChange
    // from taking that for typing and putting the record into edit.
    FLoading = true;
    SongMemo->setReadOnly(!FEditMode || FShortened || FSongMemoSongFileName.isEmpty());
    SongMemo->setPlainText(text);
    SongMemo->document()->setModified(false);
    FLoading = false;
    FSongMemoModified = false;
    // Reported last, when the fields and the memo agree again: the message is modal, and queued
    // calls may run while it is open.
    if (!error.isEmpty())
        ReportError(error);
}

void TSongPreview::SetEditMode(bool on)
{
    FEditMode = on;
    // The same condition as in FocusedRecordChanged; the two must stay in step, or switching edit
    // mode on would open a shortened text for editing.
    SongMemo->setReadOnly(!on || FShortened || FSongMemoSongFileName.isEmpty());
    if (DBLangCount)
        DBLangCount->setEnabled(on);
}

bool TSongPreview::EditMode() const
{
    return FEditMode;
}

qint32 TSongPreview::LangCount() const
{
    // The combo lists the counts from 1, so index 0 means one language and no selection (-1) gives
    // 0.
    return DBLangCount ? DBLangCount->currentIndex() + 1 : SongMemo->Highlighter()->LangCount();
}

void TSongPreview::RefreshLangCount()
{
    SongTable* table = FGrid.Table ? FGrid.Table() : nullptr;
    int row = table && FGrid.CurrentRow ? FGrid.CurrentRow() : -1;
    // Kept text: the record shown is its record, not the grid's focused one.
    if (FKeepsRefusedText && ShownTextPending()) {
        table = FShownTable;
        row = table->editRow();
    }
    // Stays -1 for a missing value or one outside 1 to 4. The combo then shows no selection and
    // the memo gets 0, while a value of 2 gives index 1 and count 2.
    int index = -1;
    if (table && row >= 0 && row < table->recordCount()) {
        const QVariant v = table->value(row, SongField::LangCount);
        if (v.isValid() && v.toInt() >= 1 && v.toInt() <= 4)
            index = v.toInt() - 1;
    }
    if (DBLangCount) {
        FRefreshingCombo = true;
        DBLangCount->setCurrentIndex(index);
        FRefreshingCombo = false;
    }
    SongMemo->SetLangCount(index + 1);
}

// Puts the shown record into edit and returns its table, or null when the edit may not be made
// now. Posting or editing can throw, so callers need a try block.
SongTable* TSongPreview::EditShownRow()
{
    SongTable* table = FGrid.Table ? FGrid.Table() : nullptr;
    const int row = table && FGrid.CurrentRow ? FGrid.CurrentRow() : -1;
    // Kept text: its record is in edit already.
    if (FKeepsRefusedText)
        return ShownTextPending() ? FShownTable : nullptr;
    if (!table || row < 0)
        return nullptr;
    // Only the record shown takes the preview's edits; the preview follows the grid soon.
    if (!ShowsFocusedRecord()) {
        GridRowsChanged();
        return nullptr;
    }
    // The table has one edit buffer, so a pending edit of another row has to be posted before this
    // row can be edited.
    if (table->state() == SongTableState::Edit && table->editRow() != row)
        table->post();
    if (table->state() == SongTableState::Insert)
        return nullptr;
    table->edit(row);
    return table;
}

void TSongPreview::LangCountChosen(int index)
{
    if (FRefreshingCombo)
        return;
    // The colouring follows the choice at once, even outside edit mode; only the record is left
    // alone then.
    SongMemo->SetLangCount(index + 1);
    if (!EditMode() || index < 0)
        return;
    try {
        SongTable* table = EditShownRow();
        if (!table)
            return;
        table->setValue(SongField::LangCount, index + 1);
    } catch (const std::exception& e) {
        ReportException(e);
        // The record did not take the choice, so the combo and the colouring go back to the value
        // it holds.
        RefreshLangCount();
    }
}

void TSongPreview::SongMemoChange()
{
    if (FLoading || SongMemo->isReadOnly() || FSongMemoModified)
        return;
    try {
        SongTable* table = EditShownRow();
        if (!table)
            return;
        // The record counts as changed, so that the next post writes the text.
        table->setValue(SongField::Title, table->editBuffer().value(SongField::Title));
        // Set only after the record has accepted the edit, so a failure above does not make the
        // text count as pending.
        FSongMemoModified = true;
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void TSongPreview::WriteBack(SongTable& table)
{
    const QString path = NullToText(table.editBuffer().value(SongField::AbsoluteFileName));
    // Determined before the write, because a rename during it changes FSongMemoSongFileName
    // through SongFileRenamed and the comparison would then fail. If WriteBackSong throws, the
    // lines below are skipped and the text stays pending.
    const bool shown = !path.isEmpty() && path == FSongMemoSongFileName;
    WriteBackSong(table, *this);
    if (shown) {
        // The text is in the file: a further change marks the record again.
        FSongMemoModified = false;
        // Resetting the document's flag lets the next keystroke raise modificationChanged again.
        SongMemo->document()->setModified(false);
        if (FKeepsRefusedText)
            ReleaseRefusedText();
    }
}

QString TSongPreview::SongMemoText() const
{
    // The raw text: the plain-text form would turn no-break spaces into blanks. Paragraph
    // and line separators (Shift+Enter) end lines.
    QString text = SongMemo->document()->toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    return text;
}

bool TSongPreview::SongMemoTextModified() const
{
    // Asks the document and not FSongMemoModified: when the user undoes everything typed, the
    // document is unmodified again and the file's song text is kept as it is, although the record
    // is still in edit.
    return SongMemo->document()->isModified();
}

void TSongPreview::SongFileWritten(const platform::FileStamp& stamp)
{
    // The next write compares the file with this stamp; with the old one, the preview's own save
    // would look like a change made elsewhere.
    FSongMemoStamp = stamp;
}

void TSongPreview::SongFileRenamed(const QString& newPath)
{
    // WriteBack and the write-back match the record to the preview by this path, so it must follow
    // the rename for the next post to be accepted.
    FSongMemoSongFileName = newPath;
    if (FDock)
        FDock->setWindowTitle(newPath);
}

void TSongPreview::ShowError(const QString& message)
{
    ReportError(message);
}

// ------------------------------------------------------------------------------ main form

TSongPreview* AttachSongPreview(ISongPreviewHost& host, QObject* owner)
{
    auto* memo = qobject_cast<TSongMemo*>(host.PreviewMemo());
    if (!memo) {
        qWarning("The main form's preview memo has no song colouring; the preview is not attached.");
        return nullptr;
    }
    // The accessors below keep this pointer, so the host must outlive the preview. They ask it
    // anew on each call, because the grid can switch between the song list and the schedule.
    ISongPreviewHost* h = &host;
    // The table the grid shows, and the focused record's row in it.
    auto table = [h]() -> SongTable* {
        SongTableModel* model = h->ShownSongModel();
        return model ? &model->table() : nullptr;
    };
    auto row = [h, table]() -> int { return table() ? h->FocusedRow() : -1; };
    // The preview becomes a child of owner, which deletes it; the returned pointer is not for the
    // caller to delete.
    auto* preview = new TSongPreview(memo, host.PreviewLangCombo(), host.PreviewDock(), TSongGridAccess{table, row}, owner);
    preview->AttachTables(host.SongTables().SongsMemTable(), host.SongTables().tbAblaufplan());
    host.SetWriteBackHandler(preview->WriteBackHandler());
    if (QAction* edit = host.EditModeButton())
        QObject::connect(edit, &QAction::toggled, preview, [preview](bool on) { preview->SetEditMode(on); });
    // A post or an edit that the grid's table refuses (the write-back could not read or
    // write the file) is shown; the record stays pending.
    if (SongTableModel* model = host.ShownSongModel())
        QObject::connect(model, &SongTableModel::errorOccurred, preview, [](const QString& message) { ReportError(message); });
    // Only connects the signals; a song is loaded once the grid's focus or rows change.
    preview->TrackFocus(host.PreviewGrid());
    return preview;
}

} // namespace tunelog
