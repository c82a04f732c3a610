#pragma once
// The SongSelect lookup command of the main window: for every selected song without a CCLI
// number, the title is searched in SongSelect and the song's own text matched against the
// lyric previews of the results; a unique match is written into the song file and the grid.
//
// The window hands over the selected rows once, before the walk (after posting a pending
// edit), so a re-sort or a found number cannot skip or repeat rows. The walk runs inside the
// modal progress dialog; Cancel passes over the remaining rows, and what was written stays.
//
// Writing a number sets only the file's "#CCLI" header line, through the song-file rules
// every writer shares (songs/SongFileOnDisk.h): the other header lines and the separator line
// keep their characters, and the song text after the separator keeps its bytes in the file's
// encoding, except that every line end becomes CR LF (a file with LF or CR line ends changes
// there too); a UTF-8 file gains the byte-order mark, and a Windows-1252 file whose text
// would read as UTF-8 under the new header becomes UTF-8 with the mark, every character kept.
// A file whose bytes cannot be decoded is refused as unreadable and never rewritten. Like the
// write-back it refuses, each with EFileError, a file that no longer holds what its record
// was read from (the message asks to read the songs again: with F5, or for a row of the
// schedule, which F5 does not read again, by loading the schedule), a read-only file and a
// name that is not valid UTF-8. Once written, the records of that file take the number and
// the stamp of what was written, so a later grid edit of the song writes back as usual.
//
// One song file reached under several paths (a link to the file, or a link to a folder on its
// way, both listed by the scan) is one song: looked up once, and once written every record of
// it, under each path, takes the number and the new stamp.
//
// Cancel in the progress dialog (and a termination request) also ends a request that is
// running: the walk then ends, nothing more is written.
//
// Failures: a lost login (invalid_grant, a 401 invalid_token, or no tokens to refresh) gives
// one new login and one retry of the row; cancelling that login ends the walk quietly. Another
// error the SongSelect client reports for a row (an error status, an answer it cannot read or
// one too large) counts the row as not found, and the end of the walk says in the error dialog
// how many songs the service failed for, naming the first few, with the first error's text.
// However the walk ends (at its last row, by Cancel, by the failed retry, by a transport
// failure, by an answer that cannot be read, by a song file that cannot be read or written),
// those songs are told: with the error that ended the walk in one error dialog. A transport
// failure, an unreadable SongSelect file or a song file that cannot be read or written, with
// no such songs before it, leaves Execute as an exception (rows before it keep their results).
// An error answer's text is shown shortened (ShownErrorMessage). Without the client's
// credentials the command says so and sends nothing.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "foundation/gui/QKMsgBoxes.h"
#include "platform/FileIdentity.h"
#include "platform/FileStamp.h"

class QAbstractItemView;
class QAction;
class QItemSelectionModel;
class QWidget;

namespace tunelog {

class ISongCommandsHost;
class ISongSelectLoginUi;
class TIniPXT;
class TLVProgressDialog;
class TSongSelectAPI;
class TSongPreview;
class TSongsDataModule;

// One selected grid row as the lookup needs it, taken when the command starts.
struct TLookupRow {
    QString AbsoluteFileName;
    QString Title;
    QString CCLI;                // the cell's text
    platform::FileStamp Stamp;   // what the file held when the record was read (invalid: unknown)
    bool InSchedule = false;     // a row of the schedule table, which F5 does not read again
};

// The song text for matching: the file's lines (the one decoding rule for song files) after
// the separator line, each followed by CR LF; '' without a separator. A file that cannot be
// read raises EFileError.
QString ReadSongBody(const QString& fileName);

// The CCLI cell as a number: a valid integer (decimal with sign, or "$" and hex digits) read
// as 64 bits (a value beyond 64 bits counts as the largest), else 0.
qint64 CCLICellNumber(const QString& text);

class TSongSelectLookup {
public:
    // The question with its check box (default MessageDlgOnce, confirmation, Yes and No).
    using AskFunction = std::function<int(const QString& text, TMsgBoxOnceInfo& info)>;
    // The pause after each searched row (default DelayProcessMessages, ended early by Cancel).
    using DelayFunction = std::function<void(quint32 milliseconds)>;
    // The error dialog with one Close button for an error that ends the walk.
    using ShowErrorFunction = std::function<void(const QString& message)>;
    // A song file was written: what it held before and what it holds now.
    using FileWrittenFunction =
        std::function<void(const QString& path, const platform::FileStamp& before, const platform::FileStamp& after)>;

    // All collaborators outlive the command; `parent` is the main window (may be null).
    TSongSelectLookup(TSongSelectAPI& api, TIniPXT& settings, TSongsDataModule& songs, QWidget* parent);

    void SetAsk(AskFunction ask) { FAsk = std::move(ask); }
    void SetDelay(DelayFunction delay) { FDelay = std::move(delay); }
    void SetShowError(ShowErrorFunction showError) { FShowError = std::move(showError); }
    void SetFileWritten(FileWrittenFunction fileWritten) { FFileWritten = std::move(fileWritten); }
    // Milliseconds of the pause after each searched row when more than one row is selected.
    void SetPauseMs(quint32 ms) { FPauseMs = ms; }

    // btnSongSelectClick: the question, the login when needed, then the walk.
    void Execute(const QList<TLookupRow>& rows);
    // The same with the rows made by `takeRows` once the question has been answered and the
    // login done (nothing when it gives none).
    void Execute(const std::function<QList<TLookupRow>()>& takeRows);
    // The walk over the rows (run inside the progress dialog by Execute). A file that occurs
    // in more than one row, under one path or several, is looked up once.
    void Invoke(const QList<TLookupRow>& rows);
    // One row: the number found (> 0), or below 1 when none was found or searched.
    qint64 LookupRowSongNumber(const TLookupRow& row);

    // The progress dialog of the running walk; null outside it.
    TLVProgressDialog* Progress() const { return FProgress; }

private:
    qint32 FindWithOneNewLogin(const QString& title, const QString& body);
    void WriteSongNumber(const TLookupRow& row, qint32 number);

    TSongSelectAPI& FApi;
    TIniPXT& FSettings;
    TSongsDataModule& FSongs;
    QWidget* FParent;
    TLVProgressDialog* FProgress = nullptr;
    bool FWalkEnded = false; // the new login was cancelled: the remaining rows are passed over
    QSet<platform::FileIdentity> FLookedUpFiles; // the files this walk looked up
    QStringList FServiceFailedTitles; // the songs of this walk the service failed for
    QString FFirstServiceError;
    AskFunction FAsk;
    DelayFunction FDelay;
    ShowErrorFunction FShowError;
    FileWrittenFunction FFileWritten;
    quint32 FPauseMs = 2000;
};

// The parts of the main window the SongSelect commands use, handed over by the window. All
// belong to the window and live as long as it.
struct TSongSelectWindowParts {
    QWidget* Window = nullptr; // the commands' parent and the parent of their dialogs
    QAbstractItemView* Grid = nullptr; // its selection enables the lookup button
    QAction* Lookup = nullptr;
    QAction* Login = nullptr;
    QAction* Logout = nullptr;
    QAction* Terms = nullptr;
    // The song text preview, told when the lookup wrote the song it shows (may be null).
    QPointer<TSongPreview> Preview;
};

// The main window's SongSelect commands: the lookup ("SongSelect"), the login (Shift held at
// the click: in the system browser with the code pasted back), the logout and the terms of
// use. Created by the window as its child; it gives the client its login dialogs for its
// lifetime. Every request of the commands runs under a modal progress dialog with Cancel (the
// lookup's, or one of its own for a login's code exchange); Cancel, Escape and a termination
// request end it at once, quietly. One command runs at a time: one asked for meanwhile is
// ignored. Every failure of a command ends in one error dialog.
class TSongSelectCommands : public QObject {
    Q_OBJECT
public:
    // `loginUi` null: the window's login dialogs.
    TSongSelectCommands(const TSongSelectWindowParts& window, ISongCommandsHost& host, TSongSelectAPI& api,
                        TIniPXT& settings, std::unique_ptr<ISongSelectLoginUi> loginUi = nullptr);
    ~TSongSelectCommands() override;

    // The selected rows of the grid's table in the grid's order, from their stored records
    // (the command posts a pending edit first), in one pass over the selected rows.
    QList<TLookupRow> SelectedRows() const;
    // The rows of the lookup for these rows of the grid's table (ISongCommandsHost::
    // SelectedTableRows), in their order.
    QList<TLookupRow> LookupRows(const QList<int>& tableRows) const;

    void btnSongSelectClick();
    void btnSongSelectLoginClick();
    void btnSongSelectLogoutClick();
    void btnCCLIDisclaimerClick();
    // The lookup button is enabled exactly while grid rows are selected.
    void UpdateSongSelectButton();

    TSongSelectLookup& Lookup() { return FLookup; }
    // The login dialogs and the system browser the client uses.
    void SetLoginUi(std::unique_ptr<ISongSelectLoginUi> loginUi);
    // What opens a web page (default the desktop's opener: false when it could not be started;
    // when it fails later, the address is shown to open by hand) and tells whether Shift is held
    // (default QGuiApplication::queryKeyboardModifiers); tests replace them.
    void SetOpenUrl(std::function<bool(const QString& url)> openUrl) { FOpenUrl = std::move(openUrl); }
    void SetShiftHeld(std::function<bool()> shiftHeld) { FShiftHeld = std::move(shiftHeld); }

private:
    // Runs one command; a command asked for while another runs (its dialog open) is ignored.
    void run(const std::function<void()>& command);
    // A login's code exchange: inside the lookup's progress dialog when the walk runs, else
    // under a progress dialog of its own whose Cancel (and Escape) ends it.
    void RunLoginRequest(const std::function<void()>& request);
    // Follows the grid's selection model, also one the grid makes anew with a new model.
    void WatchSelection();
    void SongFileWritten(const QString& path, const platform::FileStamp& before, const platform::FileStamp& after);

    TSongSelectWindowParts FWindow;
    ISongCommandsHost& FHost;
    TSongSelectAPI& FApi;
    std::unique_ptr<ISongSelectLoginUi> FLoginUi;
    TSongSelectLookup FLookup;
    QPointer<QItemSelectionModel> FWatchedSelection;
    std::function<bool(const QString&)> FOpenUrl;
    std::function<bool()> FShiftHeld;
    bool FRunning = false; // a command runs
    TLVProgressDialog* FRequestProgress = nullptr; // the dialog of RunLoginRequest while it runs
};

} // namespace tunelog
