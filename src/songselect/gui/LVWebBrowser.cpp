#include "songselect/gui/LVWebBrowser.h"

#include "platform/gui/ProgramModule.h"
#include "songselect/gui/WebBrowserEngine.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

namespace tunelog {

namespace {

QByteArray& trustedTestCa()
{
    static QByteArray pem;
    return pem;
}

// True when the test CA is set, the page is on the loopback address and the server's
// certificate chain verifies against that CA for the page's host.
bool acceptedByTestCa(const QUrl& url, const QList<QSslCertificate>& chain)
{
    const QByteArray& pem = trustedTestCa();
    if (pem.isEmpty() || !QHostAddress(url.host()).isLoopback())
        return false;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(pem, QSsl::Pem);
    if (chain.isEmpty() || ca.isEmpty())
        return false;
    // QSslCertificate::verify checks against the default configuration's CAs: for this one
    // check they are the test CA alone.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withCa = saved;
    withCa.setCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(withCa);
    const bool verified = QSslCertificate::verify(chain, url.host()).isEmpty();
    QSslConfiguration::setDefaultConfiguration(saved);
    return verified;
}

CreateWebBrowserEngineFunction engineEntry()
{
    return reinterpret_cast<CreateWebBrowserEngineFunction>(platform::ResolveProgramModule(
        QString::fromLatin1(kWebBrowserModuleFile), kWebBrowserEngineEntry));
}

} // namespace

void SetWebBrowserTrustedCaForTests(const QByteArray& pem)
{
    trustedTestCa() = pem;
}

bool WebBrowserAvailable()
{
    return engineEntry() != nullptr;
}

void PrepareWebBrowserEnvironment()
{
    if (platform::FindProgramModule(QString::fromLatin1(kWebBrowserModuleFile)).isEmpty())
        return;
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Linked in, the engine asks for this itself before the application exists; loaded later,
    // it can only find it set.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

TRXWebBrowser::TRXWebBrowser(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The engine's view goes before this widget's children.
TRXWebBrowser::~TRXWebBrowser() = default;

bool TRXWebBrowser::ensureView()
{
    if (FEngine)
        return true;
    const CreateWebBrowserEngineFunction create = engineEntry();
    if (!create)
        return false;
    FEngine.reset(create(this, kWebBrowserEngineVersion));
    if (!FEngine)
        return false;
    FEngine->setUserDataFolder(FUserDataFolder);
    FEngine->setNavigationFilter(FFilter);
    FEngine->setCertificateCheck(acceptedByTestCa);
    FEngine->setPageLoaded([this](const QUrl& url, bool ok) { emit DocumentComplete(url, ok); });
    FEngine->setEngineFailed([this] { emit EngineFailed(); });
    layout()->addWidget(FEngine->widget());
    return true;
}

void TRXWebBrowser::SetNavigationFilter(NavigationFilter filter)
{
    FFilter = std::move(filter);
    if (FEngine)
        FEngine->setNavigationFilter(FFilter);
}

void TRXWebBrowser::Navigate(const QUrl& url)
{
    if (ensureView())
        FEngine->navigate(url);
    else
        QTimer::singleShot(0, this, &TRXWebBrowser::EngineFailed);
}

QUrl TRXWebBrowser::Url() const
{
    return FEngine ? FEngine->url() : QUrl();
}

void TRXWebBrowser::EdgeExecuteScript(const QString& javaScript)
{
    if (FEngine)
        FEngine->runScript(javaScript);
}

} // namespace tunelog
