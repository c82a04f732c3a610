// The loadable browser module: IWebBrowserEngine on Qt WebEngine. Only this module links the
// engine; the program loads it when a login first needs the embedded browser.
#include "songselect/gui/WebBrowserEngine.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

namespace tunelog {

namespace {

class RedirectCatchingPage : public QWebEnginePage {
public:
    RedirectCatchingPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError e = error;
            if (certificateCheck && certificateCheck(e.url(), e.certificateChain()))
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
    }

    IWebBrowserEngine::NavigationFilter filter;
    IWebBrowserEngine::CertificateCheck certificateCheck;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return !(filter && filter(url, isMainFrame));
    }

    // Silent: the pages' script messages are not ours to report.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// One profile per data folder for the life of the program. A profile deleted and made again
// under the same name races its own cookie store: the new one may read the folder before the
// old one has written the session the last page set, so a logout would go out without the
// session it is meant to end, and the session would turn up again at the next sign-in. The
// profiles go when the program quits, after the last page, so their data reaches the disk.
QWebEngineProfile* profileFor(const QString& userDataFolder)
{
    static QHash<QString, QWebEngineProfile*> profiles;
    if (QWebEngineProfile* known = profiles.value(userDataFolder))
        return known;
    // A named profile keeps its data on disk. Profiles of one name share their state within a
    // process whatever their folder, so the name follows the folder: another folder is another
    // profile.
    auto* profile = new QWebEngineProfile(QStringLiteral("SongSelect-") + QString::number(qHash(userDataFolder), 16));
    if (!userDataFolder.isEmpty()) {
        profile->setPersistentStoragePath(userDataFolder);
        profile->setCachePath(userDataFolder + QStringLiteral("/Cache"));
    }
    profiles.insert(userDataFolder, profile);
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, profile, [userDataFolder] {
            delete profiles.take(userDataFolder);
        });
    return profile;
}

class WebEngineBrowser final : public IWebBrowserEngine {
public:
    explicit WebEngineBrowser(QWidget* parent) : m_widget(new QWidget(parent))
    {
        auto* layout = new QVBoxLayout(m_widget);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    ~WebEngineBrowser() override
    {
        // The view goes before its page; the profile stays for the next login.
        delete m_view;
        delete m_page;
        delete m_widget;
    }

    QWidget* widget() override { return m_widget; }
    void setUserDataFolder(const QString& folder) override { m_userDataFolder = folder; }

    void setNavigationFilter(NavigationFilter filter) override
    {
        m_filter = std::move(filter);
        if (m_page)
            m_page->filter = m_filter;
    }

    void setPageLoaded(PageLoaded callback) override { m_pageLoaded = std::move(callback); }
    void setEngineFailed(EngineFailed callback) override { m_engineFailed = std::move(callback); }

    void setCertificateCheck(CertificateCheck check) override
    {
        m_certificateCheck = std::move(check);
        if (m_page)
            m_page->certificateCheck = m_certificateCheck;
    }

    void navigate(const QUrl& url) override
    {
        ensureView();
        m_page->load(url);
    }

    QUrl url() const override { return m_page ? m_page->url() : QUrl(); }

    void runScript(const QString& javaScript) override
    {
        if (m_page)
            m_page->runJavaScript(javaScript);
    }

    qint64 renderProcessId() const override { return m_page ? m_page->renderProcessPid() : 0; }

private:
    void ensureView()
    {
        if (m_view)
            return;
        m_page = new RedirectCatchingPage(profileFor(m_userDataFolder), nullptr);
        m_page->filter = m_filter;
        m_page->certificateCheck = m_certificateCheck;
        m_view = new QWebEngineView(m_widget);
        m_view->setPage(m_page);
        m_widget->layout()->addWidget(m_view);
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_widget, [this](bool ok) {
            if (m_pageLoaded)
                m_pageLoaded(m_page->url(), ok);
        });
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_widget,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                             if (status != QWebEnginePage::NormalTerminationStatus && m_engineFailed)
                                 m_engineFailed();
                         });
    }

    QPointer<QWidget> m_widget;
    QString m_userDataFolder;
    NavigationFilter m_filter;
    PageLoaded m_pageLoaded;
    EngineFailed m_engineFailed;
    CertificateCheck m_certificateCheck;
    RedirectCatchingPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
};

} // namespace

} // namespace tunelog

extern "C" Q_DECL_EXPORT tunelog::IWebBrowserEngine* tunelog_create_web_browser_engine(QWidget* parent, int version)
{
    if (version != tunelog::kWebBrowserEngineVersion)
        return nullptr;
    return new tunelog::WebEngineBrowser(parent);
}
