#pragma once
// The exception the SongSelect client raises for the services' error answers and for answers it
// cannot read (see SongSelectErrors.h for how an error answer becomes its message).
#include <QString>

#include <utility>

#include "foundation/Exceptions.h"

namespace tunelog {

// The exception of the SongSelect client for error answers and answers it cannot read. Its
// kind lets a caller recognise a lost login without comparing translated texts.
class ESongSelectException : public Exception {
public:
    enum class Kind {
        Other,
        InvalidGrant,  // the identity service refused the grant: log in again
        LoginRequired, // no tokens to refresh: log in
        NotConfigured, // the client id, client secret or subscription key is missing
        InvalidToken,  // a 401 "invalid_token": the access token was revoked or rejected
    };
    explicit ESongSelectException(QString message, Kind kind = Kind::Other)
        : Exception(std::move(message)), FKind(kind) {}
    Kind kind() const noexcept { return FKind; }
    // True for InvalidGrant, LoginRequired and InvalidToken: a new login may help.
    bool IsLoginLost() const noexcept
    {
        return FKind == Kind::InvalidGrant || FKind == Kind::LoginRequired || FKind == Kind::InvalidToken;
    }

private:
    Kind FKind;
};

} // namespace tunelog
