/*
 * Builds the client's settings in layers: built-in defaults, then the INI file, then environment
 * variables, with later layers replacing earlier ones. LoadSongSelectSettings walks one table of
 * keys, variables and fields twice, once for each outside source, and tidies the hosts and the
 * terms address only after both passes. The file name comes from SongSelectSettingsFileName, which
 * the message about missing credentials uses as well, so the path shown is the path read.
 */
#include "songselect/SongSelectSettings.h"

#include "foundation/DUtil.h"
#include "foundation/IniFileReader.h"

#include <QRegularExpression>

namespace tunelog {

namespace {

// host[:port] of a host written with a scheme, a trailing "/" or a path.
QString cleanHost(QString host)
{
    host = host.trimmed();
    const qsizetype scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        host.truncate(end);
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
    // The relative path is appended without a separator, so this relies on the folder name already
    // ending in one.
    return GetAppDataFolder(QString()) + QStringLiteral("Lyrivox/TunelogServices.ini");
}

QString SongSelectNotConfiguredMessage()
{
    // The text must keep its "%1", which arg replaces with the settings file's path.
    return TextById("IDS_SongSelectNotConfigured",
                    "SongSelect is not set up on this computer: the client ID, the client secret and the "
                    "subscription key are missing. Enter them in the section [SongSelect] of the file \"%1\" "
                    "(ClientID, ClientSecret, SubscriptionKey) or in the environment variables "
                    "TUNELOG_SONGSELECT_CLIENT_ID, TUNELOG_SONGSELECT_CLIENT_SECRET and "
                    "TUNELOG_SONGSELECT_SUBSCRIPTION_KEY. Nothing was sent to CCLI.")
        .arg(SongSelectSettingsFileName());
}

TSongSelectSettings LoadSongSelectSettings()
{
    TSongSelectSettings s = TSongSelectSettings::Defaults();
    struct Entry {
        const char* key;
        const char* variable;
        // A pointer to member lets both loops below write the same field from one row, so a new
        // setting needs just one more entry in the table.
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
    // Values as written: a secret may hold ";", "," or "=" (read with the INI rules of the
    // product's own settings, not as lists or with escapes).
    const IniFileReader file(SongSelectSettingsFileName());
    const QString section = QStringLiteral("SongSelect");
    for (const Entry& e : entries) {
        const QString value = file.readString(section, QLatin1String(e.key), QString());
        // A key that is absent and one left empty look the same here, and both leave the default
        // in place.
        if (!value.isEmpty())
            s.*e.field = value;
    }
    // Runs after the file's loop so that a variable wins over the file; an unset or empty variable
    // changes nothing.
    for (const Entry& e : entries) {
        const QString value = qEnvironmentVariable(e.variable);
        if (!value.isEmpty())
            s.*e.field = value.trimmed();
    }
    // Done once at the end, so a host gets the same form whichever layer supplied it.
    s.ApiHost = cleanHost(s.ApiHost);
    s.IdentityHost = cleanHost(s.IdentityHost);
    s.WebHost = cleanHost(s.WebHost);
    // The slash lets a page name be appended directly; an empty address stays empty instead of
    // becoming "/".
    if (!s.TermsUrl.isEmpty() && !s.TermsUrl.endsWith(QLatin1Char('/')))
        s.TermsUrl += QLatin1Char('/');
    return s;
}

} // namespace tunelog
