#pragma once
// The embedded web browser of the SongSelect login: a web view whose page reports every
// navigation before it happens (and may cancel it), with a persistent profile (cookies, cache)
// in a folder of its own, so a login at CCLI can last from one run to the next.
//
// The browser engine lives in a loadable module beside the program (see WebBrowserEngine.h),
// loaded on the first use of a browser, so runs without a login never load the engine. When
// the module is missing or does not load, WebBrowserAvailable() is false and the login dialogs
// fall back to the system browser.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace tunelog {

class IWebBrowserEngine;

// True when the browser module loads and gives its entry point. The first call loads the
// engine's libraries; later calls are cheap.
bool WebBrowserAvailable();

// Prepares the browser engine's process environment; call before the QApplication exists.
// Loads nothing. The engine's sandbox cannot run as root, so for root (only) it is switched off
// through QTWEBENGINE_DISABLE_SANDBOX=1, unless the variable is already set; and the
// application shares its OpenGL contexts, as the engine needs when it comes in later. Does
// nothing when the browser module is not there.
void PrepareWebBrowserEnvironment();

// Test hook: a CA certificate (PEM) whose server certificates for the loopback address the
// embedded browser accepts, for the tests' fake servers. Only the tests call this; no setting
// reaches it. Empty switches it off again.
void SetWebBrowserTrustedCaForTests(const QByteArray& pem);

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
    // Loads the engine and creates its view on first use, then loads `url` in it. Without the
    // engine (WebBrowserAvailable() false) it reports EngineFailed instead.
    void Navigate(const QUrl& url);
    // The page's current address (empty before the first Navigate).
    QUrl Url() const;
    // Runs a script in the page when the view exists; does nothing otherwise.
    void EdgeExecuteScript(const QString& javaScript);
    // The engine's view (null before the first Navigate), for tests that reach into the page.
    IWebBrowserEngine* Engine() const { return FEngine.get(); }

signals:
    // A page finished loading (the counterpart of the document-complete event).
    void DocumentComplete(const QUrl& url, bool ok);
    // The page's render process ended abnormally (crash, killed, out of memory), or the engine
    // could not be loaded at all.
    void EngineFailed();

private:
    bool ensureView();

    QString FUserDataFolder;
    NavigationFilter FFilter;
    std::unique_ptr<IWebBrowserEngine> FEngine;
};

} // namespace tunelog
