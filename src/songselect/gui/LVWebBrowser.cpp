#include "songselect/gui/LVWebBrowser.h"

#include <QVBoxLayout>

#include <unistd.h>

#ifdef TUNELOG_HAVE_WEBENGINE
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace tunelog {

namespace {

QByteArray& trustedTestCa()
{
    static QByteArray pem;
    return pem;
}

} // namespace

void SetWebBrowserTrustedCaForTests(const QByteArray& pem)
{
    trustedTestCa() = pem;
}

#ifndef TUNELOG_HAVE_WEBENGINE

bool WebBrowserAvailable()
{
    return false;
}

void PrepareWebBrowserEnvironment()
{
}

#else

bool WebBrowserAvailable()
{
    return true;
}

void PrepareWebBrowserEnvironment()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

namespace {

// True when the test CA is set, the page is on the loopback address and the server's
// certificate chain verifies against that CA for the page's host.
bool acceptedByTestCa(const QWebEngineCertificateError& error)
{
    const QByteArray& pem = trustedTestCa();
    if (pem.isEmpty() || !QHostAddress(error.url().host()).isLoopback())
        return false;
    const QList<QSslCertificate> chain = error.certificateChain();
    const QList<QSslCertificate> ca = QSslCertificate::fromData(pem, QSsl::Pem);
    if (chain.isEmpty() || ca.isEmpty())
        return false;
    // QSslCertificate::verify checks against the default configuration's CAs: for this one
    // check they are the test CA alone.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withCa = saved;
    withCa.setCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(withCa);
    const bool verified = QSslCertificate::verify(chain, error.url().host()).isEmpty();
    QSslConfiguration::setDefaultConfiguration(saved);
    return verified;
}

} // namespace

class TRedirectCatchingPage : public QWebEnginePage {
public:
    TRedirectCatchingPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError e = error;
            if (acceptedByTestCa(e))
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
    }

    TRXWebBrowser::NavigationFilter filter;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return !(filter && filter(url, isMainFrame));
    }

    // Silent: the pages' script messages are not ours to report.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

TRXWebBrowser::TRXWebBrowser(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TRXWebBrowser::~TRXWebBrowser()
{
    // The view and its page go before the profile they use.
    delete FView;
    FView = nullptr;
    delete FPage;
    FPage = nullptr;
    delete FProfile;
    FProfile = nullptr;
}

void TRXWebBrowser::ensureView()
{
    if (FView)
        return;
    // A named profile keeps its data on disk. Profiles of one name share their state within a
    // process whatever their folder, so the name follows the folder: another folder is another
    // profile.
    FProfile = new QWebEngineProfile(QStringLiteral("SongSelect-") + QString::number(qHash(FUserDataFolder), 16));
    if (!FUserDataFolder.isEmpty()) {
        FProfile->setPersistentStoragePath(FUserDataFolder);
        FProfile->setCachePath(FUserDataFolder + QStringLiteral("/Cache"));
    }
    FPage = new TRedirectCatchingPage(FProfile, nullptr);
    FPage->filter = FFilter;
    FView = new QWebEngineView(this);
    FView->setPage(FPage);
    layout()->addWidget(FView);
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { emit DocumentComplete(FPage->url(), ok); });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    emit EngineFailed();
            });
}

void TRXWebBrowser::SetNavigationFilter(NavigationFilter filter)
{
    FFilter = std::move(filter);
    if (FPage)
        FPage->filter = FFilter;
}

void TRXWebBrowser::Navigate(const QUrl& url)
{
    ensureView();
    FPage->load(url);
}

QUrl TRXWebBrowser::Url() const
{
    return FPage ? FPage->url() : QUrl();
}

QWebEnginePage* TRXWebBrowser::Page() const
{
    return FPage;
}

void TRXWebBrowser::EdgeExecuteScript(const QString& javaScript)
{
    if (FPage)
        FPage->runJavaScript(javaScript);
}

#endif

} // namespace tunelog
