#pragma once
// The song text preview below the grid: the focused song's text, coloured so that its
// structure shows at a glance (section labels as coloured bands, the first language in blue
// bold, further languages in black, slide separators in red bold), and in edit mode the
// editor of that text, which the write-back (app/grid/WriteBack.h) puts into the song file.
//
// The colouring is a pure function of the lines, the number of languages and the style;
// the widget applies it through a syntax highlighter whose block state carries the language
// counter from paragraph to paragraph, and paints the paragraph backgrounds itself.
#include "app/grid/WriteBack.h"
#include "songs/SongTable.h"

#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <functional>
#include <memory>

class QAbstractItemView;
class QComboBox;
class QDockWidget;
class QItemSelectionModel;

namespace tunelog {

// The "no colour" value.
inline constexpr quint32 kSongNoColor = 0x1FFFFFFFu;

// The background colour of a section-label paragraph ("Verse 1", "Chorus B", "Part C",
// "$$M=..."), kSongNoColor when the text is no label.
quint32 SongPartColor(const QString& Text);

struct TSongTextColors {
    quint32 FirstLanguage; // bold
    quint32 Separator; // bold
    quint32 OtherLanguage; // regular
    quint32 Background; // of every paragraph that is no label
};
// Light: blue, red, black on white. Dark: the dark-style mapping of the three text colours
// on $262626.
TSongTextColors SongTextColors(bool dark);

struct TSongLineFormat {
    quint32 Background;
    quint32 Color;
    bool Bold;
    bool operator==(const TSongLineFormat& o) const
    {
        return Background == o.Background && Color == o.Color && Bold == o.Bold;
    }
};

// The colouring of one paragraph. `lang` is the language counter carried from paragraph to
// paragraph: 1 before the first one, updated for the next one.
TSongLineFormat ColorizeSongLine(const QString& line, qint32 LangCount, const TSongTextColors& colors, qint32& lang);
// The text the preview shows for a song's text lines: the lines joined with "\n", each
// line cut after kPreviewLineLimit characters and the whole after kPreviewTextLimit (at a
// line end where one comes soon enough). `shortened` tells whether anything was cut. Real
// songs are far below both limits; the limits keep a damaged or foreign file from holding
// up the window while the preview lays it out.
inline constexpr qsizetype kPreviewLineLimit = 4000;
inline constexpr qsizetype kPreviewTextLimit = 100000;
QString PreviewTextOf(const QStringList& lines, bool* shortened);

// The colouring of a whole text, one format per line. LangCount 1..4, or 0 when unknown
// (every lyric line is then first language).
QList<TSongLineFormat> ColorizeSongText(const QStringList& lines, qint32 LangCount, bool dark);

// Applies the colouring to a document. The block state is the language counter after the
// block; the block's background is kept as block user data for the widget to paint. Only
// the first kHighlightLineLimit characters of a paragraph are looked at (a label or a
// language mark is far shorter), so the work per paragraph is bounded.
class TSongTextHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    static constexpr qsizetype kHighlightLineLimit = 1000;
    explicit TSongTextHighlighter(QTextDocument* document);
    void SetLangCount(qint32 LangCount);
    qint32 LangCount() const { return FLangCount; }
    void SetDark(bool dark);
    bool Dark() const { return FDark; }
    // The background colour set for a block (the plain background when none was set).
    quint32 BlockBackground(const QTextBlock& block) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    qint32 FLangCount = 1;
    bool FDark = false;
};

// The preview memo: a plain-text editor with the song colouring, painting every
// paragraph's background across the whole width. Read-only unless edit mode is on.
class TSongMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TSongMemo(QWidget* parent = nullptr);
    TSongTextHighlighter* Highlighter() const { return FHighlighter; }
    // The number of languages the colouring uses (0..4).
    void SetLangCount(qint32 LangCount) { FHighlighter->SetLangCount(LangCount); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateDarkStyle();
    TSongTextHighlighter* FHighlighter;
};

// How the preview reaches the grid: the table the grid shows (all songs or schedule) and
// the focused record's row in it (-1 for none). The preview acts on that row, the record it
// shows, never on another record of the same file.
struct TSongGridAccess {
    std::function<SongTable*()> Table;
    std::function<int()> CurrentRow;
};

// The preview's behaviour on the main form: loading the focused song, the language combo
// bound to the grid's table, marking the record modified when the user edits the text, and
// the write-back context (the text and the file shown).
class TSongPreview : public QObject, public TWriteBackContext {
    Q_OBJECT
public:
    // `dock` (optional) shows the path of the song in its caption. The combo's items are
    // the languages 1 to 4 in order.
    TSongPreview(TSongMemo* memo, QComboBox* langCount, QDockWidget* dock, TSongGridAccess grid,
                 QObject* parent = nullptr);
    ~TSongPreview() override;

    // The grid's focused record changed (or its pending edit was dropped): the preview loads
    // its song, letting go of any text it kept. A file that cannot be read leaves the preview
    // empty and naming no file (so no later post can write this text into another song); the
    // error is shown. Without a song (no focused row, or a file that cannot be read) the
    // preview is empty and takes no typing.
    void FocusedRecordChanged();
    // Edit mode: the text and the language combo can be changed.
    void SetEditMode(bool on);
    bool EditMode() const;
    // The number of languages used for the colouring: the combo's item index + 1.
    qint32 LangCount() const;
    // The preview shows a shortened text (PreviewTextOf): the dock's caption says so, and
    // the text cannot be edited in the preview, so the file's own text is never replaced by
    // the shortened one.
    bool Shortened() const { return FShortened; }

    // Watches both tables: a change of the shown record updates the combo, and a change of
    // a copyright-relevant value clears the copyright check.
    void AttachTables(SongTable& songs, SongTable& schedule);
    // The before-post handler for both tables.
    SongTable::BeforePostHook WriteBackHandler();
    // Follows the grid's focused row: when it moves, the new row's song is loaded (the
    // grid's model has posted the pending edit of the row left by then: a view submits its
    // model when the current row changes).
    // The song shown may also leave the grid without the focus moving (a folder or column
    // filter hides its row, the grid switches tables, a rescan refills it): the preview then
    // posts its pending edit to that song's file first (refused, the message says why and
    // the edit stays pending) and follows the grid's focused row, or shows nothing.
    // A selection model that the grid replaces is followed to its successor.
    // Text typed here whose post the song file refuses (read-only, changed by another program)
    // is never dropped by following the grid: the preview keeps that text and its song, its
    // caption saying so, until a later post saves it (the grid's focus moving on, F5, closing
    // the window) or the edit is dropped (Escape); then it follows the grid again.
    void TrackFocus(QAbstractItemView* grid);

    // FSongMemoSongFileName and FSongMemoModified.
    QString SongMemoSongFileName() const override { return FSongMemoSongFileName; }
    bool SongMemoModified() const { return FSongMemoModified; }

    // TWriteBackContext
    QString SongMemoText() const override;
    void SongFileRenamed(const QString& newPath) override;
    void ShowError(const QString& message) override;
    bool SongMemoTextModified() const override;
    platform::FileStamp SongMemoFileStamp() const override { return FSongMemoStamp; }
    void SongFileWritten(const platform::FileStamp& stamp) override;
    QList<SongTable*> SongTables() const override { return FTables; }

private:
    class TableWatch;
    // The user changed the text in edit mode: the shown record is put into edit state (once
    // per loaded song) so that the next post writes the text.
    void SongMemoChange();
    // Puts the grid's current row of the shown table into edit (a pending edit of another
    // row is posted first); that table, or null when there is no row or a row is inserted.
    SongTable* EditShownRow();
    void LangCountChosen(int index);
    void RefreshLangCount();
    void WriteBack(SongTable& table);
    void GridFocusMoved();
    // The grid's rows changed without the focus moving: when the song shown is no longer the
    // grid's focused record, its pending edit is posted and the preview follows the grid.
    void GridRowsChanged();
    // The grid's focused record is the record the preview shows (or both are none).
    bool ShowsFocusedRecord() const;
    // Text typed for the record shown is still pending in its table (not yet posted, or its
    // post was refused).
    bool ShownTextPending() const;
    // The post of the text typed was refused: the preview keeps the text and its song.
    void KeepRefusedText();
    // The kept text was saved or dropped: the preview follows the grid once it has settled.
    void ReleaseRefusedText();
    // The pending edit of the record shown is posted; a refusal is shown and it stays pending.
    void PostShownEdit();
    // Rows left the shown table (or it was refilled): when the song shown is no longer in it
    // (trashed, moved away), the preview follows the grid's current row once the grid has
    // settled.
    void ShownRowsRemoved(const SongTable& table);

    TSongMemo* SongMemo;
    QComboBox* DBLangCount;
    QDockWidget* FDock;
    TSongGridAccess FGrid;
    QString FDockCaption;
    QString FSongMemoSongFileName;
    SongTable* FShownTable = nullptr; // the table and number of the record shown (none: 0)
    qint32 FShownRecNo = 0;
    QList<SongTable*> FTables; // both song tables
    platform::FileStamp FSongMemoStamp; // what the file held when the preview read it
    bool FSongMemoModified = false;
    bool FEditMode = false;
    bool FShortened = false;
    bool FLoading = false;
    bool FRefreshingCombo = false;
    std::vector<std::unique_ptr<TableWatch>> FWatches;
    QPointer<QAbstractItemView> FGridView;
    QItemSelectionModel* FTrackedSelection = nullptr;
    QList<QMetaObject::Connection> FModelConnections; // the grid's model's row changes
    bool FFollowDue = false;
    bool FKeepsRefusedText = false;
};

class ISongPreviewHost;
// Wires the preview into the window that holds it (app/preview/SongPreviewHost.h): the memo and the
// language combo of its preview dock, the grid's focused record and the table the grid
// shows, the edit-mode button, the write-back handler of both song tables and the display of
// refused posts. The preview is a child of `owner` (the window). Null (with a warning) when
// the host's memo is no TSongMemo.
TSongPreview* AttachSongPreview(ISongPreviewHost& host, QObject* owner);

} // namespace tunelog
