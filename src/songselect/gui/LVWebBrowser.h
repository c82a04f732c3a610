#pragma once
// The embedded web browser of the SongSelect login: a web view whose page reports every
// navigation before it happens (and may cancel it), with a persistent profile (cookies, cache)
// in a folder of its own, so a login at CCLI can last from one run to the next.
//
// Built only with Qt WebEngine (TUNELOG_HAVE_WEBENGINE); without it WebBrowserAvailable() is
// false and the login dialogs fall back to the system browser.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#ifdef TUNELOG_HAVE_WEBENGINE
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
#endif

namespace tunelog {

// True when this build has the embedded browser engine.
bool WebBrowserAvailable();

// Prepares the browser engine's process environment; call before the QApplication exists.
// The engine's sandbox cannot run as root, so for root (only) it is switched off through
// QTWEBENGINE_DISABLE_SANDBOX=1, unless the variable is already set. Does nothing without
// the engine.
void PrepareWebBrowserEnvironment();

// Test hook: a CA certificate (PEM) whose server certificates for the loopback address the
// embedded browser accepts, for the tests' fake servers. Only the tests call this; no setting
// reaches it. Empty switches it off again.
void SetWebBrowserTrustedCaForTests(const QByteArray& pem);

#ifdef TUNELOG_HAVE_WEBENGINE
class TRedirectCatchingPage;

class TRXWebBrowser : public QWidget {
    Q_OBJECT
public:
    // Called before each navigation (links, redirects, typed addresses) of the main frame and
    // of sub-frames; returning true cancels the navigation.
    using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;

    explicit TRXWebBrowser(QWidget* parent = nullptr);
    ~TRXWebBrowser() override;

    // The folder of the engine's persistent data (cookies, cache, local storage); set before
    // the first Navigate. Empty: the engine's own default folder for the profile.
    void SetUserDataFolder(const QString& folder) { FUserDataFolder = folder; }
    QString UserDataFolder() const { return FUserDataFolder; }
    void SetNavigationFilter(NavigationFilter filter);
    // Creates the engine's view on first use and loads `url` in it.
    void Navigate(const QUrl& url);
    // The page's current address (empty before the first Navigate).
    QUrl Url() const;
    // The profile and the page in use (null before the first Navigate).
    QWebEngineProfile* Profile() const { return FProfile; }
    QWebEnginePage* Page() const;
    // Runs a script in the page when the view exists; does nothing otherwise.
    void EdgeExecuteScript(const QString& javaScript);

signals:
    // A page finished loading (the counterpart of the document-complete event).
    void DocumentComplete(const QUrl& url, bool ok);
    // The page's render process ended abnormally (crash, killed, out of memory).
    void EngineFailed();

private:
    void ensureView();

    QString FUserDataFolder;
    NavigationFilter FFilter;
    QWebEngineProfile* FProfile = nullptr;
    TRedirectCatchingPage* FPage = nullptr;
    QWebEngineView* FView = nullptr;
};
#endif

} // namespace tunelog
