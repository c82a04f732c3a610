#include "songselect/gui/dl_SongSelectAPILogInV2.h"

#include "foundation/DUtil.h"
#include "foundation/PlugInUtil.h"
#include "songselect/gui/LVWebBrowser.h"

#include <QLabel>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tunelog {

bool IsRedirectNavigation(const QUrl& url, bool isMainFrame, const QString& redirectUri, QString* code)
{
    if (!isMainFrame || !url.isValid())
        return false;
    const QUrl redirect(redirectUri);
    if (!redirect.isValid())
        return false;
    if (url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(redirect.host(), Qt::CaseInsensitive) != 0
        || url.port(url.scheme() == QLatin1String("http") ? 80 : 443)
               != redirect.port(redirect.scheme() == QLatin1String("http") ? 80 : 443))
        return false;
    if (url.path(QUrl::FullyEncoded).compare(redirect.path(QUrl::FullyEncoded), Qt::CaseInsensitive) != 0)
        return false;
    const QString wantedQuery = redirect.query(QUrl::FullyEncoded);
    if (!wantedQuery.isEmpty() && !url.query(QUrl::FullyEncoded).startsWith(wantedQuery, Qt::CaseInsensitive))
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
    FUserDataFolder = GetProductLocalDataFolder() + QStringLiteral("Edge UserData");
}

TdlSongSelectLogIn::~TdlSongSelectLogIn() = default;

int TdlSongSelectLogIn::ShowModal()
{
    QTimer::singleShot(0, this, [this] { WMStartBrowser(); });
    return exec();
}

bool TdlSongSelectLogIn::HandleNavigation(const QUrl& url, bool isMainFrame)
{
    QString code;
    if (!IsRedirectNavigation(url, isMainFrame, FRedirectURI, &code))
        return false;
    if (!FCaught) {
        FCaught = true;
        FCode = code;
        accept();
    }
    return true;
}

void TdlSongSelectLogIn::WMStartBrowser()
{
#ifdef TUNELOG_HAVE_WEBENGINE
    FWebBrowser1 = new TRXWebBrowser(this);
    FWebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    FWebBrowser1->SetUserDataFolder(FUserDataFolder);
    FWebBrowser1->SetNavigationFilter([this](const QUrl& url, bool isMainFrame) { return HandleNavigation(url, isMainFrame); });
    connect(FWebBrowser1, &TRXWebBrowser::DocumentComplete, this, [this](const QUrl& url) { HandleNavigation(url, true); });
    layout()->addWidget(FWebBrowser1);
    FWebBrowser1->Navigate(QUrl(FLogInURL));
#else
    // No browser engine: the explanation of the workaround.
    QString text = TextById("IDS_UpdateOS",
                            "<wordwrap>Please install all Windows Updates to get a good looking login form. Workaround: "
                            "Press and hold down the shift key while clicking on \"CCLI Login\" to open the login "
                            "form in a web browser.");
    text.remove(QStringLiteral("<wordwrap>"));
    FFallbackPanel = new QLabel(text, this);
    FFallbackPanel->setObjectName(QStringLiteral("CommentPanel"));
    FFallbackPanel->setWordWrap(true);
    FFallbackPanel->setTextFormat(Qt::PlainText);
    FFallbackPanel->setAutoFillBackground(true);
    QPalette p = FFallbackPanel->palette();
    p.setColor(QPalette::Window, QColor(255, 128, 128));
    FFallbackPanel->setPalette(p);
    FFallbackPanel->setFixedHeight(qRound(80 * logicalDpiY() / 96.0));
    layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout()->addWidget(FFallbackPanel);
#endif
}

} // namespace tunelog
