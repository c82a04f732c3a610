/*
 * Looks up SongSelect numbers for the selected songs and stores them in the song files and the
 * grid's data. TSongSelectCommands turns a click into rows copied from the grid's table and passes
 * them to TSongSelectLookup::Execute, which checks credentials, asks, logs in and opens the
 * progress dialog. The dialog then runs Invoke, which takes the rows one by one through
 * LookupRowSongNumber. FProgress is set just around that modal run, and the row code also works
 * while it is null. Errors not handled on the way surface in run, which shows them.
 */
#include "app/SongSelectLookup.h"

#include "app/SongCommands.h"
#include "app/TunelogTexts.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "songs/SongTable.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "foundation/DUtil.h"
#include "foundation/gui/QKControls.h"
#include "foundation/gui/VUtil.h"
#include "platform/AnsiCodePage.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "songselect/SongSelectAPIv2.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QUrl>
#include "app/SongGridView.h"
#include <QMessageBox>
#include <QWidget>

namespace tunelog {

QString ReadSongBody(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll hands back whatever it got before a failure, so the error state is checked
    // separately; otherwise half a song would be matched as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    const QStringList lines = SplitTextFileLines(platform::decodeText(bytes));
    const qsizetype separator = lines.indexOf(QStringLiteral("---"));
    if (separator < 0)
        return QString();
    QString body;
    // The lines "Title", "---", "Verse", "Amen" put the separator at 1 and give
    // "Verse\r\nAmen\r\n". A further "---" below the first one stays in the body.
    for (qsizetype i = separator + 1; i < lines.size(); ++i) {
        body += lines[i];
        body += QLatin1String("\r\n");
    }
    return body;
}

qint64 CCLICellNumber(const QString& text)
{
    if (!IsValidInteger(text))
        return 0;
    bool ok = false;
    // "$1F" loses its "$" and is read in base 16 as 31, while "-5" goes through the signed decimal
    // branch.
    const qint64 value = text.startsWith(QLatin1Char('$')) ? qint64(text.mid(1).toULongLong(&ok, 16)) : text.toLongLong(&ok, 10);
    // Beyond 64 bits: a number is there all the same.
    return ok ? value : (text.startsWith(QLatin1Char('-')) ? 0 : std::numeric_limits<qint64>::max());
}

TSongSelectLookup::TSongSelectLookup(TSongSelectAPI& api, TIniPXT& settings, TSongsDataModule& songs, QWidget* parent)
    : FApi(api), FSettings(settings), FSongs(songs), FParent(parent)
{
    FAsk = [](const QString& text, TMsgBoxOnceInfo& info) {
        return MessageDlgOnce(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes | mbNo), info);
    };
    FDelay = [](quint32 ms) { DelayProcessMessages(ms); };
    // This default captures this, so a copied or moved lookup object would still show its errors
    // through the old one.
    FShowError = [this](const QString& message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("SongSelect"), message, QMessageBox::Close, FParent);
        // Plain text keeps characters such as "<" in an error message from being taken as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

void TSongSelectLookup::Execute(const QList<TLookupRow>& rows)
{
    if (!FApi.HasCredentials()) {
        FShowError(TextById("IDS_SongSelectNotConfigured",
                            "SongSelect is not set up on this computer: the client ID, the client secret and the "
                            "subscription key are missing. Nothing was sent to CCLI."));
        return;
    }
    TMsgBoxOnceInfo info;
    info.DefaultResult = mrYes;
    info.DoNotShowAgain = FSettings.MsgOnceSongSelectInfo();
    if (FAsk(TextById("IDS_SongSelectInfo", "Diese Funktion sucht das Lied bei SongSelect® und ergänzt die Liednummer."), info)
        == mrNo)
        return;
    // Reached just when the answer was not No, so a tick set together with No is not stored.
    FSettings.SetMsgOnceSongSelectInfo(info.DoNotShowAgain);

    if (!FApi.IsLoggedIn()) {
        // The outcome is read back through IsLoggedIn, and without a login the command ends before
        // the progress dialog exists.
        FApi.LogIn(false);
        if (!FApi.IsLoggedIn())
            return; // cancelled
    }

    TLVProgressDialog dialog;
    // The flags are passed along because setParent with a parent alone resets them, and the dialog
    // would become a child embedded in the window.
    if (FParent)
        dialog.setParent(FParent, dialog.windowFlags());
    // The width is 500 at 96 dpi and grows with the screen: 144 dpi gives 750.
    dialog.resize(qRound(500 * (FParent ? FParent->logicalDpiX() : 96) / 96.0), dialog.height());
    dialog.setWindowTitle(QStringLiteral("SongSelect"));
    dialog.SetMaxProgress(qint32(rows.size()));
    dialog.SetMessageText(QStringLiteral(" "));
    dialog.SetShowProgress(true);
    dialog.SetShowCancelBtn(true);
    FProgress = &dialog;
    // Declared after the dialog, so it runs before the dialog is destroyed, also when an exception
    // leaves ShowModal; FProgress never points to a dead dialog.
    const auto reset = qScopeGuard([this] { FProgress = nullptr; });
    dialog.ShowModal([this, &rows] { Invoke(rows); });
}

void TSongSelectLookup::Invoke(const QList<TLookupRow>& rows)
{
    // The try encloses the loop and not the single row, so the first SongSelect error arriving
    // here drops the rows after it. Other exception types pass through to the caller.
    try {
        for (const TLookupRow& row : rows)
            LookupRowSongNumber(row);
    } catch (const ESongSelectException& e) {
        FShowError(e.message());
    }
}

qint32 TSongSelectLookup::FindWithOneNewLogin(const QString& title, const QString& body)
{
    try {
        return FApi.FindSongNumber(title, body);
    } catch (const ESongSelectException& e) {
        // Missing credentials would fail the same way for the next row, so this goes up to Invoke
        // and ends the walk instead of counting as not found.
        if (e.kind() == ESongSelectException::Kind::NotConfigured)
            throw;
        if (!e.IsLoginLost())
            return 0; // the client's own error for this row: not found
    }
    // Reached just after a lost login. It stands outside the try, so an error from the login or
    // the second search is not turned into "not found".
    FApi.LogIn(false);
    return FApi.FindSongNumber(title, body); // its failure ends the walk
}

qint64 TSongSelectLookup::LookupRowSongNumber(const TLookupRow& row)
{
    if (FProgress) {
        // Invoke keeps looping after a cancel; the remaining rows return here at once, before any
        // file is read.
        if (FProgress->Aborted())
            return 0;
        FProgress->SetMessageText(row.Title);
        // The step is counted before the number check, so rows that already have a number move the
        // bar too and it can reach rows.size().
        FProgress->ProgressStepIt();
    }
    // Cells reading "0" or "-5" count as having no number and are searched.
    if (CCLICellNumber(row.CCLI) >= 1)
        return 0;

    const QString body = ReadSongBody(row.AbsoluteFileName);
    const qint32 number = FindWithOneNewLogin(row.Title, body);

    // The maximum is the number of rows, so a single row skips both the result text and the pause.
    // Cancel pressed during the pause takes effect at the next row: a number found here is still
    // written below.
    if (FProgress && FProgress->MaxProgress() > 1) {
        FProgress->SetMessageText(FProgress->MessageText() + QStringLiteral(": ")
                                  + (number < 1 ? TextById("IDS_NotFoundOrNotUnique", "Not found or not unique.")
                                                : QString::number(number)));
        FDelay(FPauseMs);
    }
    if (number > 0) {
        // The file is saved before the tables are updated, so if saving throws, the grid does not
        // show a number that the file lacks.
        TSimpleSNG song;
        song.LoadFromFile(row.AbsoluteFileName);
        song.SetCCLI(QString::number(number));
        song.SaveToFile(row.AbsoluteFileName);
        FSongs.UpdateCCLI(row.AbsoluteFileName, number);
    }
    return number;
}

// --- the commands of the main window -----------------------------------------------------------

TSongSelectCommands::TSongSelectCommands(TTunelogForm& form, ISongCommandsHost& host, TSongSelectAPI& api,
                                         TIniPXT& settings)
    : QObject(&form), FForm(form), FHost(host), FApi(api), FLoginUi(std::make_unique<TSongSelectLoginUi>(&form)),
      FLookup(api, settings, host.SongTables(), &form),
      FOpenUrl([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }),
      FShiftHeld([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); })
{
    FApi.SetLoginUi(FLoginUi.get());
    for (QAction* a : {form.btnSongSelect, form.btnSongSelectLogin, form.btnSongSelectLogout, form.btnCCLIDisclaimer})
        a->setEnabled(true);
    connect(form.btnSongSelect, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectClick);
    connect(form.btnSongSelectLogin, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectLoginClick);
    connect(form.btnSongSelectLogout, &QAction::triggered, this, &TSongSelectCommands::btnSongSelectLogoutClick);
    connect(form.btnCCLIDisclaimer, &QAction::triggered, this, &TSongSelectCommands::btnCCLIDisclaimerClick);
    // The grid's selection model is replaced with its model (a new child of the grid):
    // follow whichever is current.
    WatchSelection();
    FForm.Grid()->installEventFilter(this);
}

void TSongSelectCommands::WatchSelection()
{
    // The unique connection lets this run again for the same model without the button being
    // updated twice per change.
    if (QItemSelectionModel* s = FForm.Grid()->selectionModel())
        connect(s, &QItemSelectionModel::selectionChanged, this, &TSongSelectCommands::UpdateSongSelectButton,
                Qt::UniqueConnection);
}

bool TSongSelectCommands::eventFilter(QObject* watched, QEvent* event)
{
    // ChildAdded can arrive while the new child is still being constructed and before the grid
    // uses it, so the call is queued until control is back in the event loop. Any new child
    // triggers it, not just a selection model.
    if (watched == FForm.Grid() && event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, &TSongSelectCommands::WatchSelection, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

TSongSelectCommands::~TSongSelectCommands()
{
    // The client holds a plain pointer. This body runs before the members are destroyed, so
    // FLoginUi still exists when the client lets go of it.
    FApi.SetLoginUi(nullptr);
}

void TSongSelectCommands::run(const std::function<void()>& command)
{
    // Exceptions never cross the event loop: every failure ends in the error dialog.
    try {
        command();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

QList<TLookupRow> TSongSelectCommands::SelectedRows() const
{
    QList<TLookupRow> rows;
    const SongTable& table = FHost.GridTable();
    for (const QString& path : FHost.SelectedRowFileNames()) {
        // Rows are found by path, since a position in the grid need not be the index in the table;
        // a path the table does not have is left out.
        const int row = table.findFileName(path);
        if (row < 0)
            continue;
        rows.append({path, table.value(row, SongField::Title).toString(), table.value(row, SongField::CCLI).toString()});
    }
    return rows;
}

void TSongSelectCommands::btnSongSelectClick()
{
    run([this] {
        // A pending edit goes to its file first, so it cannot later write an old number back.
        if (!FHost.PostGridEdit())
            return;
        const QList<TLookupRow> rows = SelectedRows();
        if (!rows.isEmpty())
            FLookup.Execute(rows);
    });
}

void TSongSelectCommands::btnSongSelectLoginClick()
{
    // Shift is read when the command runs, and the lookup's own logins pass false instead.
    run([this] { FApi.LogIn(FShiftHeld()); });
}

void TSongSelectCommands::btnSongSelectLogoutClick()
{
    run([this] { FApi.LogOut(false); });
}

void TSongSelectCommands::btnCCLIDisclaimerClick()
{
    const QString page = germanLanguageActive() ? QStringLiteral("eula_de.htm") : QStringLiteral("eula.htm");
    // The page name is appended as it is, so TermsUrl has to end with its own separator.
    FOpenUrl(FApi.Settings().TermsUrl + page);
}

void TSongSelectCommands::UpdateSongSelectButton()
{
    const QItemSelectionModel* s = FForm.Grid()->selectionModel();
    FForm.btnSongSelect->setEnabled(s && s->hasSelection());
}

} // namespace tunelog
