#include "songselect/gui/SongSelectLoginUi.h"

#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

namespace tunelog {

TSongSelectLoginUi::TSongSelectLoginUi(QWidget* parent)
    : FParent(parent), FOpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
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
    if (dialog.exec() != QDialog::Accepted)
        return false;
    code = dialog.Code();
    return true;
}

void TSongSelectLoginUi::OpenInSystemBrowser(const QString& url)
{
    FOpenUrl(QUrl(url, QUrl::StrictMode));
}

} // namespace tunelog
