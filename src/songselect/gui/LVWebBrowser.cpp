#include "songselect/gui/LVWebBrowser.h"

#ifdef TUNELOG_HAVE_WEBENGINE
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEnginePage>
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

#else

bool WebBrowserAvailable()
{
    return true;
}

class TRedirectCatchingPage : public QWebEnginePage {
public:
    TRedirectCatchingPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
            // Only the tests' own CA, and only when a test set it.
            QWebEngineCertificateError e = error;
            const QByteArray& ca = trustedTestCa();
            const QList<QSslCertificate> chain = e.certificateChain();
            if (!ca.isEmpty() && !chain.isEmpty() && e.url().host() == QLatin1String("127.0.0.1")) {
                const QList<QSslCertificate> trusted = QSslCertificate::fromData(ca, QSsl::Pem);
                if (!trusted.isEmpty() && chain.last().issuerDisplayName() == trusted.first().subjectDisplayName()
                    && chain.first().verify({trusted.first()}).isEmpty()) {
                    e.acceptCertificate();
                    return;
                }
            }
            e.rejectCertificate();
        });
    }
    TRXWebBrowser::NavigationFilter filter;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return !(filter && filter(url, isMainFrame));
    }
};

TRXWebBrowser::TRXWebBrowser(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TRXWebBrowser::~TRXWebBrowser()
{
    // The page goes before its profile.
    delete FView;
    FView = nullptr;
    delete FPage;
    FPage = nullptr;
}

void TRXWebBrowser::ensureView()
{
    if (FView)
        return;
    const QString name = QStringLiteral("SongSelect");
    FProfile = new QWebEngineProfile(name, this);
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
    FView->setUrl(url);
}

QUrl TRXWebBrowser::Url() const
{
    return FPage ? FPage->url() : QUrl();
}

#endif

} // namespace tunelog
