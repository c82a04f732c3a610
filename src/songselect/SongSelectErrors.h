#pragma once
// Error answers of the CCLI services and the one readable message each becomes.
//
// Every answer with a status from 300 to 599 is turned into one ESongSelectException: a 401
// with a "WWW-Authenticate" header gives that header's value (of kind InvalidToken when it
// names the error "invalid_token", as a revoked or rejected token does, and so does a 401
// whose body reports that problem); otherwise the body is read by
// its content type (a form-encoded problem report, an XML <Error>, a JSON object) and a fixed
// table turns its problem and advice keys into an English sentence; any other body gives
// "Unknown Error (HTTP Status code: N), Error <body or status text>".
//
// Server texts are only ever substituted into our texts (one .arg call with all values), so a
// "%1" in a server's message cannot change the text. Reading a damaged error body raises the
// reader's error in place of the message ("Invalid JSon data", the XML root message, EReadError
// for XML that does not parse, EConvertError for an "errors" element that is no object).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "songselect/SongSelectException.h"

namespace tunelog {

class THttpStream;

// What an error reader needs of an answer, taken from the request object once it has run.
struct TErrorAnswer {
    quint32 status = 0;
    QStringList headers;  // response header lines, the status line first
    QString contentType;  // the media type without parameters
    QString charset;      // the charset parameter ("" when none)
    QByteArray body;

    static TErrorAnswer FromStream(THttpStream& stream);
};

// "Access to CCLI® denied (invalid_grant). Please login again." (German from the translations).
QString rsErrorInvalidGrant();
// "Please log in so you can access CCLI® services." (German from the translations).
QString rsSongSelectLogInAgainRefreshTokenNotSet();

// The problem, advice and message one error body reports, and the sentence they give.
class TSongSelectError {
public:
    virtual ~TSongSelectError() = default;
    // The base takes only the status; the readers take the body.
    virtual void LoadFromStream(const TErrorAnswer& answer);
    virtual QString Description() const;

    QString Advice() const { return FAdvice; }
    QString Problem() const { return FProblem; }
    quint32 HTTPStatus() const { return FHTTPStatus; }
    // True when the table chose the invalid_grant text.
    bool IsInvalidGrant() const;

protected:
    QString FAdvice;
    QString FMessage;
    QString FProblem;
    quint32 FHTTPStatus = 0;
};

// "oauth_problem=...&oauth_problem_advice=..." (application/octet-stream).
class TSongSelectErrorText : public TSongSelectError {
public:
    void LoadFromStream(const TErrorAnswer& answer) override;
};

// <Error><Problem/><Advice/></Error> (application/xml).
class TSongSelectErrorXML : public TSongSelectError {
public:
    void LoadFromStream(const TErrorAnswer& answer) override;
    QString Description() const override { return TSongSelectError::Description(); }
};

// {"error": ..., "message": ...} or {"errors": [{"status": ..., "details": ...}]} (application/json).
class TSongSelectErrorJSon : public TSongSelectError {
public:
    void LoadFromStream(const TErrorAnswer& answer) override;
};

// Always raises ESongSelectException (or the error of reading a damaged body).
[[noreturn]] void RaiseResponseError(const TErrorAnswer& answer);
// Runs the request when it has not run and gives its status. An answer larger than the
// request allows is the service's failure, not the transport's: ESongSelectException.
quint32 ResponseStatus(THttpStream& stream);
// ResponseStatus, then raises for a status from 300 to 599.
void CheckResponse(THttpStream& stream);
// "Unknown Error (HTTP Status code: N), Error <text>": the body as text, or when that is blank
// the status text of the code.
QString UnknownErrorMessage(quint32 status, const QByteArray& body);

// An error's message as a message box shows it. The message of an unknown error answer holds
// the whole body, which may be a long page: a box shows its first 20 lines (each with its line
// end) or its first 2,000 characters, whichever is less, then "…". A shorter message is shown
// as it is. The exception keeps the whole message.
QString ShownErrorMessage(const QString& message);
inline constexpr int kShownErrorLines = 20;
inline constexpr int kShownErrorChars = 2000;

} // namespace tunelog
