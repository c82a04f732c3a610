#pragma once
// The embedded login dialog: shows an address of CCLI's identity service in the embedded
// browser and closes with OK as soon as a main-frame navigation reaches the redirect address,
// taking the "code" parameter from it. The logout shows the service's logout page the same way.
//
// The browser starts just before the dialog is shown, so the dialog's window is made once, for
// the browser's view, and the dialog is the active modal window while it is open, from
// whatever event loop it is opened. Escape and the window's close button cancel, also while
// the page has the focus. A navigation counts as the redirect only in the main frame and when
// scheme, host and path (without case) and port equal the redirect address's, the path as a
// whole, with the redirect's own query (when it has one, again without case) as the start of
// the navigation's query; sub-frames and look-alike hosts never close the dialog. A redirect that carries a
// "code" is cancelled, so the redirect page is not loaded with the code in it; any other
// redirect (the logout page) loads, and the dialog closes once it has.
// Without a browser engine, or when the page's engine process fails, the dialog shows the
// explanation panel with the system-browser workaround.
#include <QDialog>
#include <QString>
#include <QUrl>

namespace tunelog {

class TCommentPanel;
class TRXWebBrowser;

// The redirect test. True when `url` is the redirect; `code` then holds its "code" parameter
// ('' when it has none).
bool IsRedirectNavigation(const QUrl& url, bool isMainFrame, const QString& redirectUri, QString* code);

class TdlSongSelectLogIn : public QDialog {
    Q_OBJECT
public:
    explicit TdlSongSelectLogIn(QWidget* parent = nullptr);
    ~TdlSongSelectLogIn() override;

    QString Code() const { return FCode; }
    QString RedirectURI() const { return FRedirectURI; }
    void SetRedirectURI(const QString& value) { FRedirectURI = value; }
    QString LogInURL() const { return FLogInURL; }
    void SetLogInURL(const QString& value) { FLogInURL = value; }
    // The folder of the browser's persistent data (default: the product's local data folder
    // + "Edge UserData").
    void SetUserDataFolder(const QString& folder) { FUserDataFolder = folder; }

    // Starts the browser on the login page, then runs the dialog modally.
    int ShowModal();

    // Before a navigation: a redirect carrying a "code" closes the dialog with OK (the first
    // match only) and returns true, which cancels the navigation. A redirect without one
    // returns false and loads.
    bool HandleNavigation(const QUrl& url, bool isMainFrame);
    // A page has loaded: when it is the redirect (or a redirect without a code was let through
    // before), the dialog closes with OK (the first match only).
    void HandleDocumentComplete(const QUrl& url);

    // The explanation of the system-browser workaround (null while it is not shown).
    TCommentPanel* FallbackPanel() const { return FFallbackPanel; }
    // The embedded browser (null until the dialog has started it, and without an engine).
    TRXWebBrowser* WebBrowser1() const { return FWebBrowser1; }

private:
    void WMStartBrowser();
    void ShowFallbackPanel();
    void closeWithCode(const QString& code);

    QString FRedirectURI;
    QString FCode;
    QString FLogInURL;
    QString FUserDataFolder;
    bool FCaught = false;
    bool FRedirectLoading = false; // a redirect without a code is loading
    TCommentPanel* FFallbackPanel = nullptr;
    TRXWebBrowser* FWebBrowser1 = nullptr;
};

} // namespace tunelog
