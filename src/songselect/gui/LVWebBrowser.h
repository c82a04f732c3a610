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

namespace tunelog {

// True when this build has the embedded browser engine.
bool WebBrowserAvailable();

// Test hook: a CA certificate (PEM) whose server certificates the embedded browser accepts,
// for the loopback fake servers. Only the tests call this; no setting reaches it.
void SetWebBrowserTrustedCaForTests(const QByteArray& pem);

#ifdef TUNELOG_HAVE_WEBENGINE
class TRedirectCatchingPage;

class TRXWebBrowser : public QWidget {
    Q_OBJECT
public:
    // Called before each navigation; returning true cancels it.
    using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;

    explicit TRXWebBrowser(QWidget* parent = nullptr);
    ~TRXWebBrowser() override;

    // The folder of the engine's persistent data; set before the first Navigate.
    void SetUserDataFolder(const QString& folder) { FUserDataFolder = folder; }
    QString UserDataFolder() const { return FUserDataFolder; }
    void SetNavigationFilter(NavigationFilter filter);
    void Navigate(const QUrl& url);
    QUrl Url() const;

signals:
    // A page finished loading (the counterpart of the document-complete event).
    void DocumentComplete(const QUrl& url, bool ok);

private:
    void ensureView();

    QString FUserDataFolder;
    NavigationFilter FFilter;
    class QWebEngineView* FView = nullptr;
    class QWebEngineProfile* FProfile = nullptr;
    TRedirectCatchingPage* FPage = nullptr;
};
#endif

} // namespace tunelog
