#include "app/commands/SongSelectLookup.h"

#include "app/TunelogTexts.h"
#include "app/commands/SongCommands.h"
#include "app/grid/SongGridView.h"
#include "app/preview/SongPreview.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/QKInternet.h"
#include "foundation/ReleaseInBackground.h"
#include "foundation/gui/QKControls.h"
#include "foundation/gui/VUtil.h"
#include "platform/DesktopOpener.h"
#include "platform/FileIdentity.h"
#include "platform/gui/TerminationSignals.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"
#include "songselect/SongSelectAPIv2.h"
#include "songselect/SongSelectErrors.h"
#include "songselect/gui/SongSelectLoginUi.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <limits>

namespace tunelog {

QString ReadSongBody(const QString& fileName)
{
    QString body;
    for (const QString& line : SongTextLines(ReadSongFileLines(fileName))) {
        body += line;
        body += QLatin1String("\r\n");
    }
    return body;
}

qint64 CCLICellNumber(const QString& text)
{
    if (!IsValidInteger(text))
        return 0;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    bool ok = false;
    if (text.startsWith(QLatin1Char('$'))) {
        const quint64 value = text.mid(1).toULongLong(&ok, 16);
        return !ok || value > quint64(largest) ? largest : qint64(value);
    }
    const qint64 value = text.toLongLong(&ok, 10);
    if (ok)
        return value;
    // Beyond 64 bits: a number is there all the same (a negative one is none).
    return text.startsWith(QLatin1Char('-')) ? 0 : largest;
}

// --- the lookup ------------------------------------------------------------------------------

TSongSelectLookup::TSongSelectLookup(TSongSelectAPI& api, TIniPXT& settings, TSongsDataModule& songs, QWidget* parent)
    : FApi(api), FSettings(settings), FSongs(songs), FParent(parent)
{
    FAsk = [](const QString& text, TMsgBoxOnceInfo& info) {
        return MessageDlgOnce(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes | mbNo), info);
    };
    FDelay = [this](quint32 ms) {
        // Cancel (a termination request cancels too) ends the pause at once.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(ms) && !(FProgress && FProgress->Aborted()))
            DelayProcessMessages(quint32(qMin<qint64>(50, qint64(ms) - clock.elapsed())));
    };
    FShowError = [this](const QString& message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("SongSelect"), message, QMessageBox::Close, FParent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

void TSongSelectLookup::Execute(const QList<TLookupRow>& rows)
{
    Execute([&rows] { return rows; });
}

void TSongSelectLookup::Execute(const std::function<QList<TLookupRow>()>& takeRows)
{
    if (!FApi.HasCredentials()) {
        FShowError(SongSelectNotConfiguredMessage());
        return;
    }
    TMsgBoxOnceInfo info;
    info.DefaultResult = mrYes;
    info.DoNotShowAgain = FSettings.MsgOnceSongSelectInfo();
    const QString question =
        TextById("IDS_SongSelectInfo", "This function looks up the CCLI song number at SongSelect®. You can select "
                                       "multiple songs using Ctrl and Shift. Do you want to continue?");
    if (FAsk(question, info) == mrNo)
        return;
    FSettings.SetMsgOnceSongSelectInfo(info.DoNotShowAgain);

    if (!FApi.IsLoggedIn()) {
        FApi.LogIn(false);
        if (!FApi.IsLoggedIn())
            return; // the login was cancelled
    }

    QList<TLookupRow> rows = takeRows();
    // A whole library's rows are many small blocks: they are freed off this thread.
    const auto release = qScopeGuard([&rows] { ReleaseInBackgroundIfLarge(rows); });
    if (rows.isEmpty())
        return;

    TLVProgressDialog dialog;
    if (FParent)
        dialog.setParent(FParent, dialog.windowFlags());
    const int dpi = FParent ? FParent->logicalDpiX() : 96;
    dialog.resize(qRound(500 * dpi / 96.0), dialog.height());
    dialog.setWindowTitle(QStringLiteral("SongSelect"));
    dialog.SetMaxProgress(qint32(rows.size()));
    dialog.SetMessageText(QStringLiteral(" "));
    dialog.SetShowProgress(true);
    dialog.SetShowCancelBtn(true);
    FProgress = &dialog;
    const auto reset = qScopeGuard([this] { FProgress = nullptr; });
    dialog.ShowModal([this, &rows] { Invoke(rows); });
}

namespace {

// How many of the songs the service failed for the end of the walk names by title.
constexpr int kNamedFailures = 5;

// The end of the walk's word on the songs the service failed for: how many, the first few by
// title (then how many more), and the first error.
QString ServiceFailuresText(const QStringList& titles, const QString& firstError)
{
    const int count = int(titles.size());
    QStringList named = titles.mid(0, kNamedFailures);
    if (count > kNamedFailures)
        named << qtTrId("IDS_SongSelectServiceFailedMore", count - kNamedFailures);
    return qtTrId("IDS_SongSelectServiceFailedSongs", count).arg(named.join(QLatin1Char('\n')), firstError);
}

} // namespace

void TSongSelectLookup::Invoke(const QList<TLookupRow>& rows)
{
    FWalkEnded = false;
    FServiceFailedTitles.clear();
    FFirstServiceError.clear();
    FLookedUpFiles.clear();
    // The rows the service failed for count as not found; however the walk ends, one box
    // says which, together with the error that ended it. Nothing is shown while the program
    // is being ended.
    const auto tell = [this](const QString& endingError) {
        if (platform::TerminationRequested())
            return;
        QStringList parts;
        if (!endingError.isEmpty())
            parts << ShownErrorMessage(endingError);
        if (!FServiceFailedTitles.isEmpty())
            parts << ServiceFailuresText(FServiceFailedTitles, ShownErrorMessage(FFirstServiceError));
        if (!parts.isEmpty())
            FShowError(parts.join(QStringLiteral("\n\n")));
    };
    QSet<QString> visited;
    const auto release = qScopeGuard([&visited] { ReleaseInBackgroundIfLarge(visited); });
    try {
        for (const TLookupRow& row : rows) {
            // A song the schedule holds twice is looked up (and written) once.
            if (visited.contains(row.AbsoluteFileName)) {
                if (FProgress && !FProgress->Aborted()) {
                    FProgress->SetMessageText(row.Title);
                    FProgress->ProgressStepIt();
                }
                continue;
            }
            visited.insert(row.AbsoluteFileName);
            LookupRowSongNumber(row);
        }
    } catch (const ESongSelectException& e) {
        tell(e.message());
        return;
    } catch (const EQKInternetCancelled&) {
        // Cancel while a request ran: the walk ends, and what the service failed for so far
        // is told as at any other end.
        tell(QString());
        return;
    } catch (const std::exception& e) {
        // A failure of the transport or of a file ends the walk. Alone it is the caller's to
        // show; after songs the service failed for, one box says both.
        if (FServiceFailedTitles.isEmpty())
            throw;
        tell(ExceptionMessage(e));
        return;
    }
    tell(QString());
}

qint32 TSongSelectLookup::FindWithOneNewLogin(const QString& title, const QString& body)
{
    try {
        return FApi.FindSongNumber(title, body);
    } catch (const ESongSelectException& e) {
        if (e.kind() == ESongSelectException::Kind::NotConfigured)
            throw;
        if (!e.IsLoginLost()) {
            // The service failed for this row: it counts as not found, and is told at the end.
            if (FServiceFailedTitles.isEmpty())
                FFirstServiceError = e.message();
            FServiceFailedTitles << title;
            return 0;
        }
    }
    // A login that went through always brings a new access token.
    const QString refused = FApi.Config().oauth2_access_token();
    FApi.LogIn(false);
    if (!FApi.IsLoggedIn() || FApi.Config().oauth2_access_token() == refused) {
        FWalkEnded = true; // the new login was cancelled
        return 0;
    }
    return FApi.FindSongNumber(title, body); // its failure ends the walk
}

qint64 TSongSelectLookup::LookupRowSongNumber(const TLookupRow& row)
{
    if (FWalkEnded)
        return 0;
    if (FProgress) {
        if (FProgress->Aborted())
            return 0;
        FProgress->SetMessageText(row.Title);
        FProgress->ProgressStepIt();
    }
    if (CCLICellNumber(row.CCLI) >= 1)
        return 0;
    // One file reached under another path (a link to it or to a folder on its way) is the
    // same song: it is looked up once.
    const platform::FileIdentity file = platform::fileIdentityOf(row.AbsoluteFileName);
    if (file.valid) {
        if (FLookedUpFiles.contains(file))
            return 0;
        FLookedUpFiles.insert(file);
    }

    const QString body = ReadSongBody(row.AbsoluteFileName);
    const qint32 number = FindWithOneNewLogin(row.Title, body);
    if (FWalkEnded)
        return 0;

    if (FProgress && FProgress->MaxProgress() > 1) {
        FProgress->SetMessageText(FProgress->MessageText() + QStringLiteral(": ")
                                  + (number < 1 ? TextById("IDS_NotFoundOrNotUnique", "Not found or not unique.")
                                                : QString::number(number)));
        FDelay(FPauseMs);
    }
    if (number > 0)
        WriteSongNumber(row, number);
    return number;
}

void TSongSelectLookup::WriteSongNumber(const TLookupRow& row, qint32 number)
{
    const QString& path = row.AbsoluteFileName;
    CheckSongFileNameWritable(path);
    const platform::FileIdentity was = platform::fileIdentityOf(path);
    const QByteArray bytes = ReadSongFileBytes(path);
    const platform::FileStamp before = platform::fileStampOf(path, bytes);
    // Another program changed the file since its record was read: the grid's values of it are
    // stale, and writing now would let a later grid edit write them back over that change.
    if (SongFileChangedSince(row.Stamp, before))
        throw EFileError((row.InSchedule ? TextById("IDS_SongFileChangedLookupSchedule",
                                                    "The song file \"%1\" was changed by another program after it "
                                                    "was read. Its CCLI number was not written: load the schedule "
                                                    "again, then look it up once more.")
                                         : TextById("IDS_SongFileChangedLookup",
                                                    "The song file \"%1\" was changed by another program after it "
                                                    "was read. Its CCLI number was not written: read the songs again "
                                                    "with F5, then look it up once more."))
                             .arg(path));
    const QString text = QString::number(number);
    const QByteArray written = RewriteSongFileKeepingText(bytes, {{QStringLiteral("#CCLI"), text}});
    SaveSongFileBytes(path, written);
    const platform::FileStamp after = platform::fileStampOf(path, written);

    // A safe save gives the path a file of its own: the rows that reach it under another
    // path are passed over as this one; a file that was a second name of the old one (a hard
    // link) is one no more, and is looked up when its row comes.
    FLookedUpFiles.remove(was);
    const platform::FileIdentity now = platform::fileIdentityOf(path);
    if (now.valid)
        FLookedUpFiles.insert(now);

    // Every record of the file takes the number, also under another path that reaches it;
    // the records that held what the file held take what it holds now. Any other record of
    // the file stays stale, so its later write-back is still refused.
    QStringList paths{path};
    paths << OtherPathsOfSongFile({&FSongs.SongsMemTable(), &FSongs.tbAblaufplan()}, path, before);
    for (const QString& p : paths) {
        FSongs.UpdateCCLI(p, number);
        ForEachRecordOfSongFile({&FSongs.SongsMemTable(), &FSongs.tbAblaufplan()}, p,
                                [&before, &after](SongTable& table, qint32 recNo) {
                                    const int r = table.rowOfRecNo(recNo);
                                    if (table.record(r).fileStamp() == before)
                                        table.assignFileStamp(r, after);
                                });
        if (FFileWritten)
            FFileWritten(p, before, after);
    }
}

// --- the commands of the main window -----------------------------------------------------------

TSongSelectCommands::TSongSelectCommands(const TSongSelectWindowParts& window, ISongCommandsHost& host,
                                         TSongSelectAPI& api, TIniPXT& settings,
                                         std::unique_ptr<ISongSelectLoginUi> loginUi)
    : QObject(window.Window), FWindow(window), FHost(host), FApi(api),
      FLookup(api, settings, host.SongTables(), window.Window),
      FOpenUrl([](const QString& url) {
          // An opener that starts but fails is told as one that cannot start.
          return platform::OpenWithDesktop(QUrl(url), [url] { ReportError(qtTrId("IDS_WebPageNotOpened").arg(url)); });
      }),
      FShiftHeld([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); })
{
    SetLoginUi(loginUi ? std::move(loginUi) : std::make_unique<TSongSelectLoginUi>(window.Window));
    // Every request of the commands ends at once on Cancel (or Escape) in the lookup's progress
    // dialog and on a termination request, also while the service stalls or trickles.
    FApi.SetCancelCheck([this] {
        return platform::TerminationRequested() || (FLookup.Progress() && FLookup.Progress()->Aborted())
               || (FRequestProgress && FRequestProgress->Aborted());
    });
    FApi.SetLoginRequestRunner([this](const std::function<void()>& request) { RunLoginRequest(request); });
    FLookup.SetFileWritten([this](const QString& path, const platform::FileStamp& before,
                                  const platform::FileStamp& after) { SongFileWritten(path, before, after); });
    for (QAction* a : {window.Lookup, window.Login, window.Logout, window.Terms})
        a->setEnabled(true);
    connect(window.Lookup, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectClick);
    connect(window.Login, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectLoginClick);
    connect(window.Logout, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectLogoutClick);
    connect(window.Terms, &QAction::triggered, this, &TSongSelectCommands::btnCCLIDisclaimerClick);
    WatchSelection();
}

TSongSelectCommands::~TSongSelectCommands()
{
    FApi.SetLoginUi(nullptr);
    FApi.SetCancelCheck(nullptr);
    FApi.SetLoginRequestRunner(nullptr);
}

void TSongSelectCommands::SetLoginUi(std::unique_ptr<ISongSelectLoginUi> loginUi)
{
    FLoginUi = std::move(loginUi);
    FApi.SetLoginUi(FLoginUi.get());
}

void TSongSelectCommands::WatchSelection()
{
    QItemSelectionModel* selection = FWindow.Grid->selectionModel();
    if (!selection || selection == FWatchedSelection)
        return;
    FWatchedSelection = selection;
    connect(selection, &QItemSelectionModel::selectionChanged, this, &TSongSelectCommands::UpdateSongSelectButton);
    connect(selection, &QObject::destroyed, this, [this] {
        // The grid replaces its selection model with its model; the successor is taken up
        // once the change is complete.
        QMetaObject::invokeMethod(
            this,
            [this] {
                WatchSelection();
                UpdateSongSelectButton();
            },
            Qt::QueuedConnection);
    });
}

void TSongSelectCommands::UpdateSongSelectButton()
{
    const QItemSelectionModel* selection = FWindow.Grid->selectionModel();
    FWindow.Lookup->setEnabled(selection && selection->hasSelection());
}

void TSongSelectCommands::run(const std::function<void()>& command)
{
    // The dialogs of a running command are modal; this also holds off a command that reaches
    // us some other way (a queued trigger) while one runs.
    if (FRunning)
        return;
    FRunning = true;
    const auto done = qScopeGuard([this] { FRunning = false; });
    // Exceptions never cross the event loop: every failure ends in the error dialog.
    try {
        command();
    } catch (const EQKInternetCancelled&) {
        // A request ended because the program is being ended: nothing to report.
    } catch (const ESongSelectException& e) {
        // The message may hold a whole error page of the service.
        ReportError(ShownErrorMessage(e.message()));
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void TSongSelectCommands::RunLoginRequest(const std::function<void()>& request)
{
    if (FLookup.Progress() || FRequestProgress) {
        request(); // the walk's dialog is open: its Cancel ends the request
        return;
    }
    TLVProgressDialog dialog;
    if (FWindow.Window)
        dialog.setParent(FWindow.Window, dialog.windowFlags());
    dialog.setWindowTitle(QStringLiteral("SongSelect"));
    dialog.SetMessageText(TextById("IDS_SongSelectLoggingIn", "Logging in to CCLI®…"));
    dialog.SetShowProgress(false);
    dialog.SetShowCancelBtn(true);
    FRequestProgress = &dialog;
    const auto reset = qScopeGuard([this] { FRequestProgress = nullptr; });
    // The request's failure (and its end by Cancel) comes out of ShowModal.
    dialog.ShowModal(request);
}

QList<TLookupRow> TSongSelectCommands::SelectedRows() const
{
    return LookupRows(FHost.SelectedTableRows());
}

QList<TLookupRow> TSongSelectCommands::LookupRows(const QList<int>& tableRows) const
{
    QList<TLookupRow> rows;
    const SongTable& table = FHost.GridTable();
    rows.reserve(tableRows.size());
    // Each row straight from its record (a pending edit was posted before, so the stored
    // records hold what the rows show).
    for (const int row : tableRows) {
        const SongRecord& record = table.record(row);
        const QString path = record.text(SongField::AbsoluteFileName);
        if (path.isEmpty())
            continue;
        rows.append({path, record.text(SongField::Title), record.text(SongField::CCLI), record.fileStamp(),
                     table.kind() == SongTableKind::Schedule});
    }
    return rows;
}

void TSongSelectCommands::btnSongSelectClick()
{
    run([this] {
        // A pending edit goes to its file first, so it cannot later write an old number back.
        if (!FHost.PostGridEdit())
            return;
        // The selected rows are fixed now; their records are read once the question has been
        // answered, so that the question comes at once also for a whole library selected.
        const QList<int> tableRows = FHost.SelectedTableRows();
        if (!tableRows.isEmpty())
            FLookup.Execute([this, &tableRows] { return LookupRows(tableRows); });
    });
}

void TSongSelectCommands::btnSongSelectLoginClick()
{
    // Shift as it is at the click, not as it was when the event was queued.
    const bool systemBrowser = FShiftHeld();
    run([this, systemBrowser] { FApi.LogIn(systemBrowser); });
}

void TSongSelectCommands::btnSongSelectLogoutClick()
{
    run([this] { FApi.LogOut(false); });
}

void TSongSelectCommands::btnCCLIDisclaimerClick()
{
    const QString page = germanLanguageActive() ? QStringLiteral("eula_de.htm") : QStringLiteral("eula.htm");
    const QString url = FApi.Settings().TermsUrl + page;
    // Without a browser the user gets the address to open by hand.
    if (!FOpenUrl(url))
        ReportError(qtTrId("IDS_WebPageNotOpened").arg(url));
}

void TSongSelectCommands::SongFileWritten(const QString& path, const platform::FileStamp& before,
                                          const platform::FileStamp& after)
{
    // The preview showing that song read what the file held before: it goes on from what the
    // file holds now (its text is unchanged).
    TSongPreview* preview = FWindow.Preview;
    if (preview && preview->SongMemoSongFileName() == path && preview->SongMemoFileStamp() == before)
        preview->SongFileWritten(after);
}

} // namespace tunelog
