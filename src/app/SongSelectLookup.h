#pragma once
// The SongSelect lookup command of the main window: for every selected song without a CCLI
// number, the title is searched in SongSelect and the song's own text matched against the
// lyric previews of the results; a unique match is written into the song file and the grid.
//
// The window hands over the selected rows once, before the walk (after posting a pending
// edit), so a re-sort or a found number cannot skip or repeat rows. The walk runs inside the
// modal progress dialog; Cancel passes over the remaining rows.
//
// Failures: a lost login (invalid_grant or no tokens) gives one new login and one retry of
// the row; another error the SongSelect client reports for a row counts the row as not
// found; an error of the retry ends the walk with an error dialog; a transport failure, an
// unreadable SongSelect file or a song file that cannot be read or written leaves Execute
// as an exception (rows before it keep their results). Without the client's credentials the
// command says so and sends nothing.
#include <QString>
#include <QList>

#include <QObject>

#include <functional>
#include <memory>

#include "foundation/gui/QKMsgBoxes.h"

class QWidget;

namespace tunelog {

class TIniPXT;
class TLVProgressDialog;
class TSongSelectAPI;
class TSongsDataModule;

// One selected grid row as the lookup needs it.
struct TLookupRow {
    QString AbsoluteFileName;
    QString Title;
    QString CCLI; // the cell's text
};

// The song text for matching: the file's lines (the one decoding rule for song files) after
// the first line that is exactly "---", each followed by CR LF; '' without such a line.
// A file that cannot be read raises EFileError.
QString ReadSongBody(const QString& fileName);

// The CCLI cell as a number: a valid integer (decimal with sign, or "$" and hex digits) read
// as 64 bits, else 0.
qint64 CCLICellNumber(const QString& text);

class TSongSelectLookup {
public:
    // The question with its check box (default MessageDlgOnce, confirmation, Yes and No).
    using AskFunction = std::function<int(const QString& text, TMsgBoxOnceInfo& info)>;
    // The pause after each searched row (default DelayProcessMessages).
    using DelayFunction = std::function<void(quint32 milliseconds)>;
    // The error dialog with one Close button for an error that ends the walk.
    using ShowErrorFunction = std::function<void(const QString& message)>;

    // All collaborators outlive the command; `parent` is the main window (may be null).
    TSongSelectLookup(TSongSelectAPI& api, TIniPXT& settings, TSongsDataModule& songs, QWidget* parent);

    void SetAsk(AskFunction ask) { FAsk = std::move(ask); }
    void SetDelay(DelayFunction delay) { FDelay = std::move(delay); }
    void SetShowError(ShowErrorFunction showError) { FShowError = std::move(showError); }
    // Milliseconds of the pause after each searched row when more than one row is selected.
    void SetPauseMs(quint32 ms) { FPauseMs = ms; }

    // btnSongSelectClick: the question, the login when needed, then the walk.
    void Execute(const QList<TLookupRow>& rows);
    // The walk over the rows (run inside the progress dialog by Execute).
    void Invoke(const QList<TLookupRow>& rows);
    // One row: the number found (> 0), or below 1 when none was found or searched.
    qint64 LookupRowSongNumber(const TLookupRow& row);

    // The progress dialog of the running walk; null outside it.
    TLVProgressDialog* Progress() const { return FProgress; }

private:
    qint32 FindWithOneNewLogin(const QString& title, const QString& body);

    TSongSelectAPI& FApi;
    TIniPXT& FSettings;
    TSongsDataModule& FSongs;
    QWidget* FParent;
    TLVProgressDialog* FProgress = nullptr;
    AskFunction FAsk;
    DelayFunction FDelay;
    ShowErrorFunction FShowError;
    quint32 FPauseMs = 2000;
};

class ISongCommandsHost;
class ISongSelectLoginUi;
class TTunelogForm;

// The main window's SongSelect commands: the lookup ("SongSelect"), the login (Shift held: in
// the system browser with the code pasted back), the logout and the terms of use. Created by
// the window as its child; it gives the client the window's login dialogs for its lifetime.
class TSongSelectCommands : public QObject {
    Q_OBJECT
public:
    TSongSelectCommands(TTunelogForm& form, ISongCommandsHost& host, TSongSelectAPI& api, TIniPXT& settings);
    ~TSongSelectCommands() override;

    // The selected rows (taken once, after a pending edit was posted) in the grid's order.
    QList<TLookupRow> SelectedRows() const;

    void btnSongSelectClick();
    void btnSongSelectLoginClick();
    void btnSongSelectLogoutClick();
    void btnCCLIDisclaimerClick();
    // The lookup button is enabled exactly while grid rows are selected.
    void UpdateSongSelectButton();

    TSongSelectLookup& Lookup() { return FLookup; }
    // The login dialogs and the system browser the client uses (tests replace the browser).
    ISongSelectLoginUi& LoginUi() { return *FLoginUi; }
    void SetOpenUrl(std::function<void(const QString& url)> openUrl) { FOpenUrl = std::move(openUrl); }
    void SetShiftHeld(std::function<bool()> shiftHeld) { FShiftHeld = std::move(shiftHeld); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(const std::function<void()>& command);
    void WatchSelection();

    TTunelogForm& FForm;
    ISongCommandsHost& FHost;
    TSongSelectAPI& FApi;
    std::unique_ptr<ISongSelectLoginUi> FLoginUi;
    TSongSelectLookup FLookup;
    std::function<void(const QString&)> FOpenUrl;
    std::function<bool()> FShiftHeld;
};

} // namespace tunelog
