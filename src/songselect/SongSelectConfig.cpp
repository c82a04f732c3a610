/*
 * Describes the SongSelect configuration to the persistence layer as a table that pairs each
 * property name with its getter and setter, so generic code can reach the values without knowing
 * the class.
 */
#include "songselect/SongSelectConfig.h"

namespace tunelog {

// The descriptor is built on the first call and shared by later ones; asking for the parent's
// descriptor inside the initializer ensures that one exists first.
const PersistentClass& TSongSelectConfig::staticClass()
{
    using C = TSongSelectConfig;
    // The quoted names are plain strings, so the compiler does not notice one that differs from
    // its accessors. Password alone is marked notStored; the tokens carry no such mark.
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TSongSelectConfig"), &TPersistent::staticClass())
            .property(QStringLiteral("oauth_token"), &C::oauth_token, &C::Setoauth_token)
            .property(QStringLiteral("oauth_token_secret"), &C::oauth_token_secret, &C::Setoauth_token_secret)
            .property(QStringLiteral("User"), &C::User, &C::SetUser)
            .property(QStringLiteral("Password"), &C::Password, &C::SetPassword).notStored()
            .property(QStringLiteral("CCLI"), &C::CCLI, &C::SetCCLI)
            .property(QStringLiteral("Organization"), &C::Organization, &C::SetOrganization)
            .property(QStringLiteral("SortAlphabetically"), &C::SortAlphabetically, &C::SetSortAlphabetically)
            .property(QStringLiteral("oauth2_access_token"), &C::oauth2_access_token, &C::Setoauth2_access_token)
            .property(QStringLiteral("oauth2_access_token_expiry"), &C::oauth2_access_token_expiry,
                      &C::Setoauth2_access_token_expiry)
            .property(QStringLiteral("oauth2_refresh_token"), &C::oauth2_refresh_token, &C::Setoauth2_refresh_token)
            .property(QStringLiteral("oauth2_id_token"), &C::oauth2_id_token, &C::Setoauth2_id_token)
            .property(QStringLiteral("AutomatedReportingAskBeforeUpload"), &C::AutomatedReportingAskBeforeUpload,
                      &C::SetAutomatedReportingAskBeforeUpload)
            .property(QStringLiteral("AutomatedReportingShowInfoAboutMissingSongNumber"),
                      &C::AutomatedReportingShowInfoAboutMissingSongNumber,
                      &C::SetAutomatedReportingShowInfoAboutMissingSongNumber)
            .build();
    // The reference stays valid after the call because the object is a function-local static, not
    // a temporary.
    return cls;
}

} // namespace tunelog
