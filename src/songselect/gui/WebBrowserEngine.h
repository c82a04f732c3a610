#pragma once
// The engine-backed web view behind TRXWebBrowser, as the loadable browser module makes it.
// The program itself never links the browser engine: it loads the module on the first login
// that needs it and creates the view through the module's one C entry point.
//
// The view belongs to whoever created it (delete it through this interface; its widget goes
// with it) and must go before the QApplication. Callbacks run on the GUI thread. The module
// stays loaded for the rest of the process.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace tunelog {

class IWebBrowserEngine {
public:
    // Called before each navigation (links, redirects, typed addresses) of the main frame and
    // of sub-frames; returning true cancels the navigation.
    using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;
    // A page finished loading, successfully or not.
    using PageLoaded = std::function<void(const QUrl& url, bool ok)>;
    // The page's render process ended abnormally (crash, killed, out of memory).
    using EngineFailed = std::function<void()>;
    // Asked for a server certificate the engine does not trust; true accepts it. Unset, every
    // such certificate is refused.
    using CertificateCheck = std::function<bool(const QUrl& url, const QList<QSslCertificate>& chain)>;

    virtual ~IWebBrowserEngine() = default;

    // The view, a child of the parent given at creation.
    virtual QWidget* widget() = 0;
    // The folder of the engine's persistent data (cookies, cache, local storage); only the
    // first Navigate uses it. Empty: the engine's default folder for the profile.
    virtual void setUserDataFolder(const QString& folder) = 0;
    virtual void setNavigationFilter(NavigationFilter filter) = 0;
    virtual void setPageLoaded(PageLoaded callback) = 0;
    virtual void setEngineFailed(EngineFailed callback) = 0;
    virtual void setCertificateCheck(CertificateCheck check) = 0;
    virtual void navigate(const QUrl& url) = 0;
    // The page's current address (empty before the first navigate).
    virtual QUrl url() const = 0;
    // Runs a script in the page; does nothing before the first navigate.
    virtual void runScript(const QString& javaScript) = 0;
    // The id of the page's render process (0 while there is none).
    virtual qint64 renderProcessId() const = 0;
};

// The module's file (in the program's folder) and its entry point.
inline constexpr char kWebBrowserModuleFile[] = "tunelog_webengine.so";
inline constexpr char kWebBrowserEngineEntry[] = "tunelog_create_web_browser_engine";
// Raised whenever IWebBrowserEngine changes; a module built for another version makes nothing.
inline constexpr int kWebBrowserEngineVersion = 1;

// The entry point: a new view under `parent`, or null when `version` is not the module's.
using CreateWebBrowserEngineFunction = IWebBrowserEngine* (*)(QWidget* parent, int version);

} // namespace tunelog
