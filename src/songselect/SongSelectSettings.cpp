#include "songselect/SongSelectSettings.h"

#include "foundation/DUtil.h"

#include <QFileInfo>
#include <QSettings>

namespace tunelog {

namespace {

QString cleanHost(QString host)
{
    host = host.trimmed();
    const qsizetype scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

} // namespace

TSongSelectSettings TSongSelectSettings::Defaults()
{
    TSongSelectSettings s;
    s.ApiHost = QStringLiteral("api.ccli.com");
    s.IdentityHost = QStringLiteral("profile.ccli.com");
    s.WebHost = QStringLiteral("www.lyrivox.com");
    s.TermsUrl = QStringLiteral("https://www.lyrivox.com/songselect/");
    return s;
}

QString SongSelectSettingsFileName()
{
    return GetAppDataFolder(QString()) + QStringLiteral("Lyrivox/TunelogServices.ini");
}

TSongSelectSettings LoadSongSelectSettings()
{
    TSongSelectSettings s = TSongSelectSettings::Defaults();
    struct Entry {
        const char* key;
        const char* variable;
        QString TSongSelectSettings::*field;
    };
    static const Entry entries[] = {
        {"ApiHost", "TUNELOG_SONGSELECT_API_HOST", &TSongSelectSettings::ApiHost},
        {"IdentityHost", "TUNELOG_SONGSELECT_IDENTITY_HOST", &TSongSelectSettings::IdentityHost},
        {"WebHost", "TUNELOG_SONGSELECT_WEB_HOST", &TSongSelectSettings::WebHost},
        {"TermsUrl", "TUNELOG_SONGSELECT_TERMS_URL", &TSongSelectSettings::TermsUrl},
        {"ClientID", "TUNELOG_SONGSELECT_CLIENT_ID", &TSongSelectSettings::ClientID},
        {"ClientSecret", "TUNELOG_SONGSELECT_CLIENT_SECRET", &TSongSelectSettings::ClientSecret},
        {"SubscriptionKey", "TUNELOG_SONGSELECT_SUBSCRIPTION_KEY", &TSongSelectSettings::SubscriptionKey},
    };
    const QString fileName = SongSelectSettingsFileName();
    if (QFileInfo::exists(fileName)) {
        QSettings file(fileName, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("SongSelect"));
        for (const Entry& e : entries) {
            const QString value = file.value(QLatin1String(e.key)).toString();
            if (!value.isEmpty())
                s.*e.field = value.trimmed();
        }
    }
    for (const Entry& e : entries) {
        const QString value = qEnvironmentVariable(e.variable);
        if (!value.isEmpty())
            s.*e.field = value.trimmed();
    }
    s.ApiHost = cleanHost(s.ApiHost);
    s.IdentityHost = cleanHost(s.IdentityHost);
    s.WebHost = cleanHost(s.WebHost);
    if (!s.TermsUrl.isEmpty() && !s.TermsUrl.endsWith(QLatin1Char('/')))
        s.TermsUrl += QLatin1Char('/');
    return s;
}

} // namespace tunelog
