#pragma once
// Where the SongSelect client finds the CCLI services and with which credentials it speaks to
// them. None of these values is a constant of the program: the hosts default to the services'
// public host names and the credentials to empty; both come from the section [SongSelect] of
// "$XDG_CONFIG_HOME/Lyrivox/TunelogServices.ini" and, taking precedence, from the environment
// variables TUNELOG_SONGSELECT_<KEY> (KEY one of API_HOST, IDENTITY_HOST, WEB_HOST,
// TERMS_URL, CLIENT_ID, CLIENT_SECRET, SUBSCRIPTION_KEY). The file's values are taken as
// written (trimmed; one pair of surrounding quotes removed; ";", "," and "=" are part of the
// value); a line starting with ";" is a comment. An empty value keeps the default.
//
// The credentials are never logged or shown.
#include <QString>

namespace tunelog {

struct TSongSelectSettings {
    QString ApiHost;         // SongSelect and reporting API gateway
    QString IdentityHost;    // CCLI's identity service
    QString WebHost;         // the maker's pages the identity service redirects to
    QString TermsUrl;        // folder address of the terms-of-use pages ("eula.htm", "eula_de.htm")
    QString ClientID;
    QString ClientSecret;
    QString SubscriptionKey;

    // All three credentials are given.
    bool HasCredentials() const { return !ClientID.isEmpty() && !ClientSecret.isEmpty() && !SubscriptionKey.isEmpty(); }

    // The public defaults (hosts only; the credentials are empty).
    static TSongSelectSettings Defaults();
};

// "$XDG_CONFIG_HOME/Lyrivox/TunelogServices.ini".
QString SongSelectSettingsFileName();

// The defaults, overridden by the settings file and then by the environment. A host given
// with a scheme, a path or a trailing "/" is cut to host[:port].
TSongSelectSettings LoadSongSelectSettings();

// What the commands say when a credential is missing: what is missing and where it goes
// (the settings file's name, the environment variables).
QString SongSelectNotConfiguredMessage();

} // namespace tunelog
