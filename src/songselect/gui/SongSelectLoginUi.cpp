/*
 * Gets a login code from the user, either through a modal dialog with the embedded browser or,
 * when no engine is available, through the desktop's browser and a dialog for pasting the code.
 * Either dialog's code is handed back only when it was accepted. FNotOpenedUrl and FPasteDialog
 * carry an opening failure to the paste dialog, whether it comes before that dialog exists or
 * while it runs. The address must therefore be opened before the paste dialog is run.
 */
#include "songselect/gui/SongSelectLoginUi.h"

#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "platform/DesktopOpener.h"
#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"

#include <QUrl>
#include <QUrlQuery>

namespace tunelog {

TSongSelectLoginUi::TSongSelectLoginUi(QWidget* parent) : FParent(parent)
{
    // The weak_ptr does not prolong FAlive, so lock() fails once this object is destroyed and a
    // late failure is dropped.
    FOpenUrl = [this, alive = std::weak_ptr<int>(FAlive)](const QUrl& url) {
        const QString address = url.toString(QUrl::FullyEncoded);
        const bool started = platform::OpenWithDesktop(url, [this, alive, address] {
            if (alive.lock())
                BrowserNotStarted(address);
        });
        if (!started)
            BrowserNotStarted(address);
    };
}

void TSongSelectLoginUi::BrowserNotStarted(const QString& url)
{
    FNotOpenedUrl = url;
    if (FPasteDialog)
        FPasteDialog->ShowAddressToOpen(url);
    ReportError(TextById("IDS_WebPageNotOpened", "No web browser could be started. Please open this address "
                                                 "yourself:\n\n%1")
                    .arg(url));
}

bool TSongSelectLoginUi::RunEmbeddedLogin(const QString& logInUrl, const QString& redirectUri, QString& code)
{
    if (!WebBrowserAvailable()) {
        // No browser engine (its module missing or not loading): the system browser, and for a
        // login the pasted code.
        // A logout page has nothing to paste back; an authorization request asks for a code.
        OpenInSystemBrowser(logInUrl);
        if (QUrlQuery(QUrl(logInUrl)).queryItemValue(QStringLiteral("response_type")) != QLatin1String("code"))
            return false;
        return RunPasteCodeDialog(code);
    }
    TdlSongSelectLogIn dialog(FParent);
    dialog.SetRedirectURI(redirectUri);
    dialog.SetLogInURL(logInUrl);
    const bool ok = dialog.ShowModal() == QDialog::Accepted;
    if (ok)
        code = dialog.Code();
    return ok;
}

bool TSongSelectLoginUi::RunPasteCodeDialog(QString& code)
{
    TdlSongSelectAPILoginWebBrowserV2 dialog(FParent);
    if (!FNotOpenedUrl.isEmpty())
        dialog.ShowAddressToOpen(FNotOpenedUrl);
    // exec() runs an event loop, so a late opener failure can reach BrowserNotStarted while this
    // pointer is set.
    FPasteDialog = &dialog;
    const int result = dialog.exec();
    FPasteDialog = nullptr;
    if (result != QDialog::Accepted)
        return false;
    code = dialog.Code();
    return true;
}

void TSongSelectLoginUi::OpenInSystemBrowser(const QString& url)
{
    // Cleared before the opener runs, because it may fail at once and store the address again;
    // clearing afterwards would lose that failure.
    FNotOpenedUrl.clear();
    FOpenUrl(QUrl(url, QUrl::StrictMode));
}

} // namespace tunelog
