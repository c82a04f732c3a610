#pragma once
// The SongSelect settings shared with the presentation product: the file "SongSelect.cfg" in
// the product data folder, the binary component stream of one TSongSelectConfig (object name
// "SongSelectConfig"). This program sets only the four oauth2_ values; every other value,
// and any property this program does not know, goes back into the file as it was read.
//
// Writing rules, in file order: strings when not empty; Password never (it is read and kept
// in memory only); the three Booleans always; the expiry, a TDateTime of local time, as an
// 80-bit float when not 0.
#include <QString>

#include "foundation/QKPersistent.h"

namespace tunelog {

class TSongSelectConfig : public TPersistent {
    TUNELOG_PERSISTENT(TSongSelectConfig)
public:
    QString oauth_token() const { return Foauth_token; }
    void Setoauth_token(const QString& v) { Foauth_token = v; }
    QString oauth_token_secret() const { return Foauth_token_secret; }
    void Setoauth_token_secret(const QString& v) { Foauth_token_secret = v; }
    QString Organization() const { return FOrganization; }
    void SetOrganization(const QString& v) { FOrganization = v; }
    QString User() const { return FUser; }
    void SetUser(const QString& v) { FUser = v; }
    QString CCLI() const { return FCCLI; }
    void SetCCLI(const QString& v) { FCCLI = v; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v) { FPassword = v; }
    bool SortAlphabetically() const { return FSortAlphabetically; }
    void SetSortAlphabetically(bool v) { FSortAlphabetically = v; }
    QString oauth2_refresh_token() const { return Foauth2_refresh_token; }
    void Setoauth2_refresh_token(const QString& v) { Foauth2_refresh_token = v; }
    QString oauth2_access_token() const { return Foauth2_access_token; }
    void Setoauth2_access_token(const QString& v) { Foauth2_access_token = v; }
    // Local date and time (TDateTime) at which the access token expires; 0 = none.
    double oauth2_access_token_expiry() const { return Foauth2_access_token_expiry; }
    void Setoauth2_access_token_expiry(double v) { Foauth2_access_token_expiry = v; }
    QString oauth2_id_token() const { return Foauth2_id_token; }
    void Setoauth2_id_token(const QString& v) { Foauth2_id_token = v; }
    bool AutomatedReportingAskBeforeUpload() const { return FAutomatedReportingAskBeforeUpload; }
    void SetAutomatedReportingAskBeforeUpload(bool v) { FAutomatedReportingAskBeforeUpload = v; }
    bool AutomatedReportingShowInfoAboutMissingSongNumber() const { return FAutomatedReportingShowInfoAboutMissingSongNumber; }
    void SetAutomatedReportingShowInfoAboutMissingSongNumber(bool v) { FAutomatedReportingShowInfoAboutMissingSongNumber = v; }

private:
    QString Foauth_token;
    QString Foauth_token_secret;
    QString FOrganization;
    QString FUser;
    QString FCCLI;
    QString FPassword;
    bool FSortAlphabetically = false;
    QString Foauth2_refresh_token;
    QString Foauth2_access_token;
    double Foauth2_access_token_expiry = 0;
    QString Foauth2_id_token;
    bool FAutomatedReportingAskBeforeUpload = false;
    bool FAutomatedReportingShowInfoAboutMissingSongNumber = false;
};

} // namespace tunelog
