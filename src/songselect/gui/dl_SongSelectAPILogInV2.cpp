#include "songselect/gui/dl_SongSelectAPILogInV2.h"

#include "foundation/DUtil.h"
#include "foundation/PlugInUtil.h"
#include "songselect/gui/LVWebBrowser.h"
#include "textrender/gui/LVCommentPanel.h"

#include <QShortcut>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tunelog {

namespace {

// The port of an address, the scheme's own when none is written.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1);
}

} // namespace

bool IsRedirectNavigation(const QUrl& url, bool isMainFrame, const QString& redirectUri, QString* code)
{
    if (!isMainFrame || !url.isValid())
        return false;
    const QUrl redirect(redirectUri);
    if (!redirect.isValid() || redirect.host().isEmpty())
        return false;
    // QUrl keeps scheme and host in lower case already; the comparison says what is meant.
    if (url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(redirect.host(), Qt::CaseInsensitive) != 0 || effectivePort(url) != effectivePort(redirect))
        return false;
    // The path in any letter case, but whole: "/auth-success.evil" or "/auth-success/" is not it.
    if (url.path(QUrl::FullyEncoded).compare(redirect.path(QUrl::FullyEncoded), Qt::CaseInsensitive) != 0)
        return false;
    if (redirect.hasQuery()
        && !url.query(QUrl::FullyEncoded).startsWith(redirect.query(QUrl::FullyEncoded), Qt::CaseInsensitive))
        return false;
    if (code)
        *code = QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    return true;
}

TdlSongSelectLogIn::TdlSongSelectLogIn(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlSongSelectLogIn"));
    setWindowTitle(QStringLiteral("CCLI LogIn"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(627, 531);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Escape cancels also while the page has the focus (the page's view keeps the key).
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, this, &QDialog::reject);
    FUserDataFolder = GetProductLocalDataFolder() + QStringLiteral("Edge UserData");
}

TdlSongSelectLogIn::~TdlSongSelectLogIn() = default;

int TdlSongSelectLogIn::ShowModal()
{
    // The browser starts before the dialog's window exists. Started in a dialog already on
    // screen, its page's view makes the window be made anew (the view draws through another
    // kind of surface), and a modal dialog whose window is made anew while it runs drops out
    // of the application's modal state: the window it was opened over keeps the input, and
    // this dialog ignores the user (and a termination request) for good. Nothing of the page
    // reaches the dialog before its modal loop runs.
    WMStartBrowser();
    return exec();
}

bool TdlSongSelectLogIn::HandleNavigation(const QUrl& url, bool isMainFrame)
{
    QString code;
    if (!IsRedirectNavigation(url, isMainFrame, FRedirectURI, &code))
        return false;
    // Only the login's redirect carries a code; it is caught before it loads. Any other
    // redirect (the service's logout page, which ends its session and clears its cookie, or
    // a login declined with an error) loads, and the dialog closes once it has loaded.
    if (!QUrlQuery(url).hasQueryItem(QStringLiteral("code"))) {
        FRedirectLoading = true;
        return false;
    }
    closeWithCode(code);
    return true;
}

void TdlSongSelectLogIn::HandleDocumentComplete(const QUrl& url)
{
    // The redirect's page, or wherever that page went on to before its load ended.
    QString code;
    if (IsRedirectNavigation(url, true, FRedirectURI, &code) || FRedirectLoading)
        closeWithCode(code);
}

void TdlSongSelectLogIn::closeWithCode(const QString& code)
{
    if (FCaught)
        return;
    FCaught = true;
    FCode = code;
    accept();
}

void TdlSongSelectLogIn::WMStartBrowser()
{
    if (FWebBrowser1 || FFallbackPanel)
        return;
    if (!WebBrowserAvailable()) {
        // No browser engine: an empty area above the explanation of the workaround.
        static_cast<QVBoxLayout*>(layout())->addStretch();
        ShowFallbackPanel();
        return;
    }
    FWebBrowser1 = new TRXWebBrowser(this);
    FWebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    FWebBrowser1->SetUserDataFolder(FUserDataFolder);
    FWebBrowser1->SetNavigationFilter(
        [this](const QUrl& url, bool isMainFrame) { return HandleNavigation(url, isMainFrame); });
    connect(FWebBrowser1, &TRXWebBrowser::DocumentComplete, this, [this](const QUrl& url) { HandleDocumentComplete(url); });
    connect(FWebBrowser1, &TRXWebBrowser::EngineFailed, this, &TdlSongSelectLogIn::ShowFallbackPanel);
    layout()->addWidget(FWebBrowser1);
    FWebBrowser1->Navigate(QUrl(FLogInURL));
}

void TdlSongSelectLogIn::ShowFallbackPanel()
{
    if (FFallbackPanel)
        return;
    FFallbackPanel = new TCommentPanel(this);
    FFallbackPanel->setObjectName(QStringLiteral("CommentPanel"));
    FFallbackPanel->SetColor(0x8080FF);
    FFallbackPanel->setFixedHeight(FFallbackPanel->ScaledValue(80));
    // The workaround names the login command as the main window shows it: an item of the
    // menu of its "SongSelect" button.
    FFallbackPanel->SetText(
        TextById("IDS_BrowserEngineMissing",
                 "<wordwrap>The built-in web browser could not be loaded (or has stopped), so the CCLI login page "
                 "cannot be shown here. Workaround: Press and hold down the Shift key while choosing \"%1\" in the "
                 "menu of the \"%2\" button to log in with your own web browser.")
            .arg(TextById("IDS_btnSongSelectLogin", "Login..."), TextById("IDS_btnSongSelect", "SongSelect")));
    layout()->addWidget(FFallbackPanel);
    FFallbackPanel->setVisible(true);
}

} // namespace tunelog
