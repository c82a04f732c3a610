/*
 * Turns an answer with an error status into one exception with a readable message. CheckResponse
 * asks for the status first and copies the answer into a TErrorAnswer only when that status is an
 * error; from there RaiseResponseError works on the copy and no longer on the stream. It either
 * takes the message from a 401 challenge header or picks a reader by content type. The reader's
 * LoadFromStream has to run before Description and IsInvalidGrant, because both work on the
 * problem, advice and message fields it fills. ShownErrorMessage stands apart from this path and
 * only shortens a finished message for display.
 */
#include "songselect/SongSelectErrors.h"

#include "foundation/DUtil.h"
#include "foundation/QKFileUtils.h"
#include "foundation/QKInternet.h"
#include "platform/AnsiCodePage.h"
#include "songselect/SongSelectJson.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace tunelog {

namespace {

const QChar kNbsp(0x00A0);

// Blanks written as no-break spaces: the given text with every " " turned into U+00A0.
QString nbsp(const char* text)
{
    // Used for single sentences inside a longer message. The callers join the next sentence with
    // an ordinary blank, so wrapped text can break between the two but not within the converted
    // one.
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char(' '), kNbsp);
    return s;
}

// The shared tail for table texts that the user cannot act on alone, and for the fallback sentence
// in Description. It ends without a blank, so each caller puts its own in front.
QString checkForNewerVersion()
{
    return QStringLiteral("Please check if this problem is fixed by a newer version of Lyrivox. "
                          "If this issue is not fixed, please contact Lyrivox.");
}

// Ignores case because the keys come from a server. An empty text matches none of the keys below,
// since each of them has at least one character.
bool sameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The rule of the description table for problem p and advice a; null when no rule gives a text.
QString tableText(const QString& p, const QString& a)
{
    // The outer tests below compare p with different keys, so at most one of them holds and their
    // order does not matter. The order inside a block does matter where a text is set first and
    // replaced afterwards.
    const QString r = checkForNewerVersion();
    // Both values go in with one call, so a placeholder inside a value stays as it is: problem
    // "nonce_used" with advice "%1" gives "Unspecified error (nonce_used, %1)." Two chained calls
    // would replace that "%1" again.
    const auto format2 = [&](const char* text) { return QString::fromUtf8(text).arg(p, a); };
    QString text;
    if (sameText(p, "additional_authorization_required") && sameText(a, "XAUTH_DENIED"))
        text = QStringLiteral("Access denied: Lyrivox attempted to authenticate using xAuth, but their account "
                              "does not allow xAuth.\r\n") + r;
    if (sameText(p, "consumer_key_rejected") && sameText(a, "INVALID_KEY_FORMAT"))
        text = nbsp("Consumer key did not conform to a known GUID format.") + QLatin1Char(' ') + r;
    if (sameText(p, "consumer_key_unknown"))
        text = format2("This version of Lyrivox has been blocked from accessing SongSelect (%1, %2).") + u' ' + r;
    if (sameText(p, "nonce_used"))
        text = format2("Unspecified error (%1, %2).") + u' ' + r;
    if (sameText(p, "parameter_absent"))
        text = format2("A required OAuth parameter was not passed. The parameter name(s) are in the "
                       "oauth_parameters_absent parameter of the service's problem report (%1, %2).") + u' ' + r;
    // The advice only chooses between two sentences here, so this problem has a text whatever the
    // advice is. The same holds for token_rejected and user_refused below.
    if (sameText(p, "parameter_rejected")) {
        if (sameText(a, "The parameter \"x_auth_ccl_id\" was rejected"))
            text = QStringLiteral("Access denied: CCL# is not valid.");
        else
            text = format2("Access denied (%1, %2).");
    }
    if (sameText(p, "timestamp_refused"))
        text = QStringLiteral("Timestamp refused. Please set the date, time and timezone of your PC to a correct value.");
    if (sameText(p, "token_rejected")) {
        if (sameText(a, "REQUEST_TOKEN_USED"))
            text = nbsp("The request token has already be consumed.") + QLatin1Char(' ') + r;
        else if (sameText(a, "TOKEN_FAILED_VALIDATION"))
            text = QStringLiteral("Access denied: Please make sure that username/password/CCL # are valid "
                                  "(TOKEN_FAILED_VALIDATION).");
        else
            text = QStringLiteral("Access denied: Please make sure that username/password/CCL # are valid "
                                  "(token_rejected).");
    }
    // There is no branch for other advice: the text then stays null, and Description falls back to
    // the server's message or to the "Unspecified error" sentence that names both keys.
    // permission_denied below works the same way.
    if (sameText(p, "consumer_key_refused")) {
        if (sameText(a, "PARTNER_BEHAVIOR"))
            text = QStringLiteral("CCLI has blocked Lyrivox from accessing SongSelect ") + nbsp("due to unusual behavior.")
                   + QStringLiteral(" (i.e. request flood, etc)");
        else if (sameText(a, "PARTNER_RATE_LIMIT_EXCEEDED"))
            text = QStringLiteral("Access denied: ")
                   + nbsp("Allowed number of API calls per hour for Lyrivox has been exceeded.")
                   + QStringLiteral(" Please try again later and let Lyrivox know about this issue.");
    }
    if (sameText(p, "permission_denied")) {
        if (sameText(a, "COPYRIGHTED_MATERIAL_DENIED"))
            text = QStringLiteral("Permission denied: Copyrighted songs are not available to you.");
        else if (sameText(a, "LYRICS_DENIED"))
            text = QStringLiteral("Permission denied: Lyrics are not available to you.");
        else if (sameText(a, "CHORD_SHEETS_DENIED"))
            text = QStringLiteral("Permission denied: Chord sheets are not available to you.");
        else if (sameText(a, "SONGSELECT_DENIED"))
            text = QStringLiteral("Permission denied: You do not have access to SongSelect.");
        else if (sameText(a, "SONGSELECT_EXPIRED"))
            text = QStringLiteral("Permission denied: Please renew your SongSelect subscription.");
        else if (sameText(a, "REQUEST_TOKEN_DENIED_BY_USER"))
            text = QStringLiteral("Permission denied: Occurs when a request token the user denied access to has an "
                                  "attempt to exchange for an access token. ") + r;
        else if (sameText(a, "COPY_LIMIT_EXCEEDED"))
            text = QStringLiteral("Permission denied: You have reached the maximum number of copies. Please purchase "
                                  "additional copies from CCLI. Titles that have already been copied may still be "
                                  "requested.");
    }
    // The general sentence is set first and the three tests after it replace it, so advice that is
    // unknown or empty still gives the revoked-token text.
    if (sameText(p, "user_refused")) {
        text = QStringLiteral("The access token has been revoked (your organization may have revoked your rights).");
        if (sameText(a, "ACCESS_DENIED_BY_ORGANIZATION"))
            text = QStringLiteral("Access denied: Your account has been disabled by your church / organization.");
        if (sameText(a, "INVALID_XAUTH_CREDENTIALS"))
            text = QStringLiteral("Access denied: username/password/CCL # are not valid.");
        if (sameText(a, "USER_BEHAVIOR"))
            text = QStringLiteral("Access denied: Your account is blocked by CCLI because of unusual behaviour (i.e. "
                                  "request flood, etc). Please contact CCLI.");
    }
    if (sameText(p, "internal_server_error"))
        text = format2("Internal Server Error (%1, %2).");
    // The one table text that comes from the translations. Its test is the same as in
    // IsInvalidGrant, so this text and the exception kind InvalidGrant go together; change both or
    // neither.
    if (sameText(p, "invalid_grant"))
        text = rsErrorInvalidGrant();
    // A bare number can arrive as the problem because the JSON reader takes it from the "status"
    // of an "errors" element.
    if (p == QLatin1String("500"))
        text = QStringLiteral("Internal Server Error (%1).").arg(p);
    return text;
}

} // namespace

// The first argument is the id under which a translation is found, the second the English text. As
// the result depends on the language, code that must recognise this error tests the problem key or
// the exception kind, not this text.
QString rsErrorInvalidGrant()
{
    return TextById("rsErrorInvalidGrant", "Access to CCLI® denied (invalid_grant). Please login again.");
}

QString rsSongSelectLogInAgainRefreshTokenNotSet()
{
    return TextById("rsSongSelectLogInAgainRefreshTokenNotSet", "Please log in so you can access CCLI® services.");
}

TErrorAnswer TErrorAnswer::FromStream(THttpStream& stream)
{
    TErrorAnswer a;
    a.status = stream.StatusCode();
    a.headers = stream.ResponseHeaders();
    a.contentType = stream.ContentType();
    a.charset = stream.ContentEncodingCharSet();
    // The body is taken from its beginning wherever the stream stands now, so an earlier partial
    // read cannot shorten the error text.
    stream.seek(0);
    a.body = stream.readAll();
    return a;
}

// --- TSongSelectError -------------------------------------------------------------------------

void TSongSelectError::LoadFromStream(const TErrorAnswer& answer)
{
    FHTTPStatus = answer.status;
}

// Looks at the problem alone, in any letter case; advice and HTTP status play no part.
bool TSongSelectError::IsInvalidGrant() const
{
    return sameText(FProblem, "invalid_grant");
}

QString TSongSelectError::Description() const
{
    // The parts are tried in order: the table's sentence, then the server's message after it, and
    // the fallback only when both are empty. Problem "404" with message "Song not found" gives
    // just "Song not found", because the table has no rule for it; problem "abc" alone gives
    // "Unspecified error (abc)." and the advice to look for a newer version.
    QString text = tableText(FProblem, FAdvice);
    if (!FMessage.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += FMessage;
    }
    if (text.isEmpty()) {
        if (!FAdvice.isEmpty())
            text = QStringLiteral("Unspecified error (%1, %2).").arg(FProblem, FAdvice);
        else
            text = QStringLiteral("Unspecified error (%1).").arg(FProblem);
        text += QLatin1Char(' ') + checkForNewerVersion();
    }
    return text;
}

void TSongSelectErrorText::LoadFromStream(const TErrorAnswer& answer)
{
    TSongSelectError::LoadFromStream(answer);
    // QBuffer works on a QByteArray it may modify, and the answer is const, hence the copy.
    QByteArray body = answer.body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QString text = StreamToText(&buffer);
    // Turns the pairs into lines so that one line splitter handles both separators.
    // "oauth_problem=token_rejected&oauth_problem_advice=REQUEST_TOKEN_USED" becomes two lines.
    // This has to come before URLDecode: a "%26" within a value is still encoded here and so does
    // not cut the value in two.
    text.replace(QLatin1Char('&'), QLatin1String("\r\n"));
    bool haveProblem = false, haveAdvice = false;
    for (const QString& line : SplitTextFileLines(text)) {
        // Only the first "=" separates name and value, so later ones stay in the value. A line
        // without one is no pair and is passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        // The first pair of each name counts; a repeated one is ignored, even if the first value
        // was empty, because the flag and not the text records the find.
        if (!haveProblem && sameText(name, "oauth_problem")) {
            FProblem = URLDecode(line.mid(eq + 1));
            haveProblem = true;
        } else if (!haveAdvice && sameText(name, "oauth_problem_advice")) {
            FAdvice = URLDecode(line.mid(eq + 1));
            haveAdvice = true;
        }
    }
}

void TSongSelectErrorXML::LoadFromStream(const TErrorAnswer& answer)
{
    TSongSelectError::LoadFromStream(answer);
    QXmlStreamReader xml;
    QString decoded; // kept alive while the reader works on it
    if (answer.charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
        // The answer's charset wins over what the document declares.
        decoded = QString::fromUtf8(answer.body);
        xml.addData(decoded);
    } else {
        xml.addData(answer.body);
    }
    // The whole document is read, so that a damaged one is reported as such; the first
    // "Problem" and "Advice" children of the root give the two texts.
    int depth = 0;
    bool haveRoot = false, haveProblem = false, haveAdvice = false;
    QString problem, advice;
    while (!xml.atEnd()) {
        // depth counts the open elements: 1 is the root, 2 its direct children. Elements of the
        // same name nested deeper are therefore not taken for the problem or the advice.
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                haveRoot = true;
                // The root's name may be in any letter case, whereas the names of the two children
                // below must match exactly.
                if (xml.name().compare(QLatin1String("error"), Qt::CaseInsensitive) != 0)
                    throw ESongSelectException(QStringLiteral("TSongSelectError: Expected root node \"Error\", but "
                                                              "received %1").arg(xml.name().toString()));
            } else if (depth == 2 && !haveProblem && xml.name() == QLatin1String("Problem")) {
                // readElementText reads on past the child's end tag, so the loop never sees that
                // EndElement and depth must go back by hand. Without this, an Advice that follows
                // Problem would be counted at depth 3 and missed. Text of nested elements is
                // included instead of being an error.
                problem = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                haveProblem = true;
                --depth;
            } else if (depth == 2 && !haveAdvice && xml.name() == QLatin1String("Advice")) {
                advice = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                haveAdvice = true;
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // The reader ends its loop on damaged XML as it does on a complete document, so only this test
    // tells them apart. The fields are set after it and thus never hold texts from half a
    // document.
    if (xml.hasError())
        throw EReadError(QStringLiteral("XML error on line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (!haveRoot)
        throw EReadError(QStringLiteral("XML error: the document has no root element"));
    FProblem = problem;
    FAdvice = advice;
}

void TSongSelectErrorJSon::LoadFromStream(const TErrorAnswer& answer)
{
    FProblem.clear();
    FMessage.clear();
    const QJsonObject o = songselectjson::ParseAnswerObject(answer.body);
    FProblem = songselectjson::ScalarText(o.value(QLatin1String("error")));
    FMessage = songselectjson::ScalarText(o.value(QLatin1String("message")));
    // An "errors" array takes precedence over the top-level pair read above. Each element
    // overwrites the one before, so the last one gives problem and message; an empty array, or a
    // value that is no array, leaves the top-level pair in place.
    const QJsonValue errors = o.value(QLatin1String("errors"));
    if (errors.isArray()) {
        for (const QJsonValue& e : errors.toArray()) {
            if (!e.isObject())
                throw EConvertError(QStringLiteral("Invalid class typecast"));
            const QJsonObject eo = e.toObject();
            FProblem = songselectjson::ScalarText(eo.value(QLatin1String("status")));
            FMessage = songselectjson::ScalarText(eo.value(QLatin1String("details")));
        }
    }
}

// --- Raising ------------------------------------------------------------------------------------

QString UnknownErrorMessage(quint32 status, const QByteArray& body)
{
    QByteArray copy = body;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QString text = StreamToText(&buffer);
    // Blanks only decide whether the body says anything; a body with some text goes into the
    // message untrimmed.
    if (TrimBlanks(text).isEmpty())
        text = HttpStatusText(qint32(status));
    return QStringLiteral("Unknown Error (HTTP Status code: %1), Error %2").arg(QString::number(status), text);
}

QString ShownErrorMessage(const QString& message)
{
    // The limit counts UTF-16 units, as QString does, so a character outside the basic plane takes
    // two of them.
    qsizetype end = qMin<qsizetype>(message.size(), kShownErrorChars);
    // The end of the last line shown, its line end included.
    qsizetype lineEnd = -1;
    // Finds the 20th line end, each search starting just behind the previous hit. With fewer line
    // ends lineEnd becomes -1, and only the character limit applies.
    for (int line = 0; line < kShownErrorLines; ++line) {
        lineEnd = message.indexOf(QLatin1Char('\n'), lineEnd + 1);
        if (lineEnd < 0)
            break;
    }
    // For 25 lines of 10 characters plus "\n", the 20th line end is at index 219, so end becomes
    // 220 and 20 full lines are shown.
    if (lineEnd >= 0 && lineEnd + 1 < end)
        end = lineEnd + 1;
    // Nothing is cut when the limits reach the end of the message: exactly 2,000 characters, or 20
    // lines with the last line end as the final character, come back without an ellipsis.
    if (end >= message.size())
        return message;
    // Never half of a character.
    if (end > 0 && message.at(end - 1).isHighSurrogate())
        --end;
    return message.left(end) + QChar(0x2026);
}

void RaiseResponseError(const TErrorAnswer& answer)
{
    static const QLatin1String kAuthenticate("WWW-Authenticate:");
    // The "=" must follow "error" directly or after blanks, so a parameter such as
    // error_description does not match. The quote is optional, and the closing word boundary
    // rejects longer names that merely begin with invalid_token.
    static const QRegularExpression kInvalidToken(QStringLiteral("\\berror\\s*=\\s*\"?invalid_token\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // The first such header ends the function by its throw, and the body is then not looked at.
    // With a status other than 401 the header is ignored and the body decides.
    for (const QString& line : answer.headers) {
        if (line.startsWith(kAuthenticate, Qt::CaseInsensitive) && answer.status == 401) {
            const QString challenge = line.mid(kAuthenticate.size()).trimmed();
            throw ESongSelectException(challenge, challenge.contains(kInvalidToken) ? ESongSelectException::Kind::InvalidToken
                                                                                   : ESongSelectException::Kind::Other);
        }
    }

    std::unique_ptr<TSongSelectError> error;
    if (sameText(answer.contentType, "application/octet-stream"))
        error = std::make_unique<TSongSelectErrorText>();
    else if (sameText(answer.contentType, "application/xml"))
        error = std::make_unique<TSongSelectErrorXML>();
    else if (sameText(answer.contentType, "application/json"))
        error = std::make_unique<TSongSelectErrorJSon>();
    // Reached for other media types, for instance an HTML page, and for an answer that names no
    // type.
    if (!error)
        throw ESongSelectException(UnknownErrorMessage(answer.status, answer.body));

    error->LoadFromStream(answer);
    const QString description = error->Description();
    auto kind = ESongSelectException::Kind::Other;
    // invalid_grant counts with whatever error status it comes, but invalid_token only with a 401.
    // Callers use the kind to decide whether a new login may help, so an unlisted problem stays
    // Other.
    if (error->IsInvalidGrant())
        kind = ESongSelectException::Kind::InvalidGrant;
    else if (answer.status == 401 && sameText(error->Problem(), "invalid_token"))
        kind = ESongSelectException::Kind::InvalidToken;
    throw ESongSelectException(description, kind);
}

quint32 ResponseStatus(THttpStream& stream)
{
    // Only the too-large case is translated into the client's own exception; other exceptions of
    // the request pass through to the caller unchanged.
    try {
        return stream.StatusCode();
    } catch (const EQKInternetAnswerTooLarge& e) {
        throw ESongSelectException(QStringLiteral("Invalid answer of the SongSelect service: %1").arg(e.message()));
    }
}

void CheckResponse(THttpStream& stream)
{
    const quint32 status = ResponseStatus(stream);
    // Both ends are included: 299 returns normally, 300 and 599 raise. Redirect codes that get
    // this far therefore count as errors too.
    if (status >= 300 && status <= 599)
        RaiseResponseError(TErrorAnswer::FromStream(stream));
}

} // namespace tunelog
