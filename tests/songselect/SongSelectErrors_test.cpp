/*
 * Checks which message and kind RaiseResponseError puts into an ESongSelectException for an HTTP
 * error answer, and how ShownErrorMessage shortens a message for display. The tests build a
 * TErrorAnswer with small helpers, pass it through raise(), which turns the exception into a
 * value, and compare the text word for word. German wording is reached in two ways: through
 * installLanguage and through a translator class defined here. Both change state of the whole
 * application, so a test that switches the language also switches it back before it ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <QUrl>

#include "app/TunelogTexts.h"
#include "songselect/SongSelectErrors.h"

// Lets a failed EXPECT_EQ show readable text instead of a list of character values. GoogleTest
// finds it by argument-dependent lookup, so it has to stand in the global namespace, where QString
// lives, and not in the anonymous namespace below.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

// Closing sentence shared by the expected messages that send the user to a newer version. It has
// no blank or line break in front, because the messages differ there: most put a blank before it,
// row 1 of the table a line break.
const QString kR = QStringLiteral("Please check if this problem is fixed by a newer version of Lyrivox. If this "
                                  "issue is not fixed, please contact Lyrivox.");
// The English and German forms must stay a pair. In the description table test this is the one row
// whose expected text depends on the language.
const QString kInvalidGrantEn = QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again.");
const QString kInvalidGrantDe = QStringLiteral("Zugriff auf CCLI® verweigert (invalid_grant). Bitte neu einloggen.");

// The German texts the main form's translation table supplies for this subsystem.
class GermanTexts : public QTranslator {
public:
    // Compares the source text only and ignores context, disambiguation and number. The texts are
    // looked up by their resource name, not by their English wording, so the strings compared here
    // must equal those names exactly.
    QString translate(const char*, const char* source, const char*, int) const override
    {
        if (qstrcmp(source, "rsErrorInvalidGrant") == 0)
            return kInvalidGrantDe;
        if (qstrcmp(source, "rsSongSelectLogInAgainRefreshTokenNotSet") == 0)
            return QStringLiteral("Bitte bei CCLI® anmelden, um auf deren Services zuzugreifen.");
        // A null string tells Qt that this translator has no entry, so the search goes on. An
        // empty but non-null string would count as a translation and blank the message.
        return QString();
    }
    // With no translation file loaded the base class would report itself as empty, and
    // installTranslator would then return false and send no language change event.
    bool isEmpty() const override { return false; }
};

// What a test needs from the exception after it is gone. The defaults, an empty message and
// Kind::Other, are what raise() hands back when nothing was thrown.
struct Outcome {
    QString message;
    ESongSelectException::Kind kind = ESongSelectException::Kind::Other;
};

// Turns the exception into a value, so that a table of cases can be checked in one loop. Only
// ESongSelectException is caught here; the test for damaged bodies expects other classes and
// therefore calls RaiseResponseError directly.
Outcome raise(const TErrorAnswer& answer)
{
    try {
        RaiseResponseError(answer);
    } catch (const ESongSelectException& e) {
        return {e.message(), e.kind()};
    }
    // Reached only if the call returns normally. ADD_FAILURE records the error without throwing,
    // so a loop over many cases still runs to its end.
    ADD_FAILURE() << "RaiseResponseError returned";
    return {};
}

// The list of headers is taken by value, so adding the status line leaves the caller's list alone.
// The charset keeps its default; the one test that needs another sets it afterwards.
TErrorAnswer answer(quint32 status, const char* type, const QByteArray& body, QStringList headers = {})
{
    TErrorAnswer a;
    a.status = status;
    a.contentType = QString::fromLatin1(type);
    a.body = body;
    // The status line goes in front of the real headers, as in a raw header block. For status 401
    // the first entry becomes "HTTP/1.1 401 X".
    headers.prepend(QStringLiteral("HTTP/1.1 %1 X").arg(status));
    a.headers = headers;
    return a;
}

// These tests send the form-encoded answers as application/octet-stream. The fixed status 400
// keeps them out of the header rule, which the first case below shows for 401.
TErrorAnswer text(const QByteArray& body) { return answer(400, "application/octet-stream", body); }
TErrorAnswer json(const QByteArray& body, quint32 status = 400) { return answer(status, "application/json", body); }

} // namespace

TEST(SongSelectErrorsTest, MessagesOfTheEdgeCases)
{
    const QChar nb(0x00A0);
    struct Case {
        const char* name;
        TErrorAnswer answer;
        QString expected;
    };
    // The cases walk through the order of decisions: header, content type, error key, advice,
    // message. For 401 the header name matches in lower case, its value is trimmed, and the body's
    // invalid_grant is not used. In the case with two "errors" entries the text comes from the
    // entry with status 500, and the details "a" of the 404 entry do not appear. The key " 500"
    // with a leading blank misses the rule for "500" and ends as an unspecified error.
    const QList<Case> cases = {
        {"401 takes the WWW-Authenticate value whatever the body",
         answer(401, "application/json", R"({"error":"invalid_grant"})",
                {QStringLiteral("www-authenticate:   Bearer error=\"invalid_token\"  ")}),
         QStringLiteral("Bearer error=\"invalid_token\"")},
        {"403 with the header goes on to the body",
         answer(403, "application/json", R"({"error":"user_refused","message":"m"})",
                {QStringLiteral("WWW-Authenticate: Bearer")}),
         QStringLiteral("The access token has been revoked (your organization may have revoked your rights). m")},
        {"invalid_grant without message", json(R"({"error":"invalid_grant"})"), kInvalidGrantEn},
        {"invalid_grant with message", json(R"({"error":"invalid_grant","message":"Expired."})"),
         kInvalidGrantEn + QStringLiteral(" Expired.")},
        {"INVALID_GRANT in capitals", json(R"({"error":"INVALID_GRANT"})"), kInvalidGrantEn},
        {"errors with status 500 as number", json(R"({"errors":[{"status":404,"details":"a"},{"status":500}]})", 500),
         QStringLiteral("Internal Server Error (500).")},
        {"errors with status 500 as string", json(R"({"errors":[{"status":"500","details":"Oops"}]})", 500),
         QStringLiteral("Internal Server Error (500). Oops")},
        {"500 must be exact", json(R"({"error":" 500"})"),
         QStringLiteral("Unspecified error ( 500). ") + kR},
        {"text form with LYRICS_DENIED", text("oauth_problem=permission_denied&oauth_problem_advice=LYRICS_DENIED"),
         QStringLiteral("Permission denied: Lyrics are not available to you.")},
        {"text form decodes its values", text("oauth_problem=parameter_rejected&oauth_problem_advice=The%20parameter%20%22x_auth_ccl_id%22%20was%20rejected"),
         QStringLiteral("Access denied: CCL# is not valid.")},
        {"empty text/html 502", answer(502, "text/html", ""),
         QStringLiteral("Unknown Error (HTTP Status code: 502), Error Bad Gateway")},
        {"other content type keeps the body", answer(503, "text/plain", "busy"),
         QStringLiteral("Unknown Error (HTTP Status code: 503), Error busy\r\n")},
        {"unknown key without advice", json(R"({"error":"odd","message":""})"),
         QStringLiteral("Unspecified error (odd). ") + kR},
        {"unknown key with advice (text form)", text("oauth_problem=odd&oauth_problem_advice=ADV"),
         QStringLiteral("Unspecified error (odd, ADV). ") + kR},
        {"known key, unnamed advice gives no rule text", text("oauth_problem=permission_denied&oauth_problem_advice=X"),
         QStringLiteral("Unspecified error (permission_denied, X). ") + kR},
        {"no-break spaces of row 2", text("oauth_problem=consumer_key_rejected&oauth_problem_advice=INVALID_KEY_FORMAT"),
         QStringLiteral("Consumer key did not conform to a known GUID format.").replace(QLatin1Char(' '), nb)
             + QLatin1Char(' ') + kR},
        {"no-break spaces of row 9a", text("oauth_problem=consumer_key_refused&oauth_problem_advice=PARTNER_BEHAVIOR"),
         QStringLiteral("CCLI has blocked Lyrivox from accessing SongSelect due") + nb + QStringLiteral("to") + nb
             + QStringLiteral("unusual") + nb + QStringLiteral("behavior. (i.e. request flood, etc)")},
        {"rule 11a replaces rule 11", text("oauth_problem=user_refused&oauth_problem_advice=USER_BEHAVIOR"),
         QStringLiteral("Access denied: Your account is blocked by CCLI because of unusual behaviour (i.e. request "
                        "flood, etc). Please contact CCLI.")},
        {"a %1 in a server text stays", json(R"({"error":"internal_server_error","message":"%1 %2"})"),
         QStringLiteral("Internal Server Error (internal_server_error, ). %1 %2")},
        {"xml form", answer(400, "application/xml", "<Error><Problem>timestamp_refused</Problem><Advice/></Error>"),
         QStringLiteral("Timestamp refused. Please set the date, time and timezone of your PC to a correct value.")},
        {"xml with another root", answer(400, "application/xml", "<Fault/>"),
         QStringLiteral("TSongSelectError: Expected root node \"Error\", but received Fault")},
        {"json that is no object", json("[1]"), QStringLiteral("Invalid JSon data")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raise(c.answer).message, c.expected) << c.name;

    // The kind marks an expired or refused grant independently of the language, since the message
    // itself is translated. A user_refused answer also denies access but stays Kind::Other.
    EXPECT_EQ(raise(json(R"({"error":"invalid_grant","message":"x"})")).kind, ESongSelectException::Kind::InvalidGrant);
    EXPECT_EQ(raise(json(R"({"error":"user_refused"})")).kind, ESongSelectException::Kind::Other);
}

// Every row and sub-row of the description table, and the rules after it, word for word in
// both interfaces (through the program's own translation tables): only the invalid-grant
// text has a German form. No-break spaces are written as "~" below.
TEST(SongSelectErrorsTest, EveryRowOfTheDescriptionTableInBothLanguages)
{
    // Decodes the text first and replaces the tildes afterwards, so a tilde that belongs to a
    // message could not be written through this helper.
    const auto nb = [](const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('~'), QChar(0x00A0)); };
    const QString r = kR;
    // Row 1 sets the closing sentence on a new line, unlike the other rows that carry it.
    const QString crlfR = QStringLiteral("\r\n") + kR;
    // One row holds the two form values to send and the text to expect. The last member relies on
    // the difference between null and empty: {} gives a null string, which means that German shows
    // the English text.
    struct Row {
        const char* row;
        const char* problem;
        const char* advice;
        QString english;
        QString german; // null: as the English one
    };
    // The rows for other advice show two kinds of fallback. Keys 1, 2, 9 and 10 have no text of
    // their own for an unlisted advice and become "Unspecified error (key, advice)", while keys 6,
    // 8 and 11 have a general text for it. A new sub-row therefore needs its exact advice here,
    // and the row for other advice must keep its result.
    const QList<Row> rows = {
        {"1", "additional_authorization_required", "XAUTH_DENIED",
         QStringLiteral("Access denied: Lyrivox attempted to authenticate using xAuth, but their account does not "
                        "allow xAuth.") + crlfR, {}},
        {"1, other advice", "additional_authorization_required", "OTHER",
         QStringLiteral("Unspecified error (additional_authorization_required, OTHER). ") + r, {}},
        {"2", "consumer_key_rejected", "INVALID_KEY_FORMAT",
         nb("Consumer~key~did~not~conform~to~a~known~GUID~format. ") + r, {}},
        {"2, other advice", "consumer_key_rejected", "OTHER",
         QStringLiteral("Unspecified error (consumer_key_rejected, OTHER). ") + r, {}},
        {"3", "consumer_key_unknown", "ADV",
         QStringLiteral("This version of Lyrivox has been blocked from accessing SongSelect (consumer_key_unknown, "
                        "ADV). ") + r, {}},
        {"4", "nonce_used", "ADV", QStringLiteral("Unspecified error (nonce_used, ADV). ") + r, {}},
        {"5", "parameter_absent", "ADV",
         QStringLiteral("A required OAuth parameter was not passed. The parameter name(s) are in the "
                        "oauth_parameters_absent parameter of the service's problem report (parameter_absent, ADV). ")
             + r, {}},
        {"6a", "parameter_rejected", "The parameter \"x_auth_ccl_id\" was rejected",
         QStringLiteral("Access denied: CCL# is not valid."), {}},
        {"6b", "parameter_rejected", "OTHER", QStringLiteral("Access denied (parameter_rejected, OTHER)."), {}},
        {"7", "timestamp_refused", "ADV",
         QStringLiteral("Timestamp refused. Please set the date, time and timezone of your PC to a correct value."), {}},
        {"8a", "token_rejected", "REQUEST_TOKEN_USED", nb("The~request~token~has~already~be~consumed. ") + r, {}},
        {"8b", "token_rejected", "TOKEN_FAILED_VALIDATION",
         QStringLiteral("Access denied: Please make sure that username/password/CCL # are valid "
                        "(TOKEN_FAILED_VALIDATION)."), {}},
        {"8c", "token_rejected", "OTHER",
         QStringLiteral("Access denied: Please make sure that username/password/CCL # are valid (token_rejected)."), {}},
        {"9a", "consumer_key_refused", "PARTNER_BEHAVIOR",
         nb("CCLI has blocked Lyrivox from accessing SongSelect due~to~unusual~behavior. (i.e. request flood, etc)"), {}},
        {"9b", "consumer_key_refused", "PARTNER_RATE_LIMIT_EXCEEDED",
         nb("Access denied: Allowed~number~of~API~calls~per~hour~for~Lyrivox~has~been~exceeded. Please try again "
            "later and let Lyrivox know about this issue."), {}},
        {"9, other advice", "consumer_key_refused", "OTHER",
         QStringLiteral("Unspecified error (consumer_key_refused, OTHER). ") + r, {}},
        {"10a", "permission_denied", "COPYRIGHTED_MATERIAL_DENIED",
         QStringLiteral("Permission denied: Copyrighted songs are not available to you."), {}},
        {"10b", "permission_denied", "LYRICS_DENIED", QStringLiteral("Permission denied: Lyrics are not available to you."), {}},
        {"10c", "permission_denied", "CHORD_SHEETS_DENIED",
         QStringLiteral("Permission denied: Chord sheets are not available to you."), {}},
        {"10d", "permission_denied", "SONGSELECT_DENIED",
         QStringLiteral("Permission denied: You do not have access to SongSelect."), {}},
        {"10e", "permission_denied", "SONGSELECT_EXPIRED",
         QStringLiteral("Permission denied: Please renew your SongSelect subscription."), {}},
        {"10f", "permission_denied", "REQUEST_TOKEN_DENIED_BY_USER",
         QStringLiteral("Permission denied: Occurs when a request token the user denied access to has an attempt to "
                        "exchange for an access token. ") + r, {}},
        {"10g", "permission_denied", "COPY_LIMIT_EXCEEDED",
         QStringLiteral("Permission denied: You have reached the maximum number of copies. Please purchase additional "
                        "copies from CCLI. Titles that have already been copied may still be requested."), {}},
        {"10, other advice", "permission_denied", "OTHER",
         QStringLiteral("Unspecified error (permission_denied, OTHER). ") + r, {}},
        {"11", "user_refused", "OTHER",
         QStringLiteral("The access token has been revoked (your organization may have revoked your rights)."), {}},
        {"11a", "user_refused", "ACCESS_DENIED_BY_ORGANIZATION",
         QStringLiteral("Access denied: Your account has been disabled by your church / organization."), {}},
        {"11b", "user_refused", "INVALID_XAUTH_CREDENTIALS",
         QStringLiteral("Access denied: username/password/CCL # are not valid."), {}},
        {"11c", "user_refused", "USER_BEHAVIOR",
         QStringLiteral("Access denied: Your account is blocked by CCLI because of unusual behaviour (i.e. request "
                        "flood, etc). Please contact CCLI."), {}},
        {"12", "internal_server_error", "ADV", QStringLiteral("Internal Server Error (internal_server_error, ADV)."), {}},
        {"13", "invalid_grant", "ADV", kInvalidGrantEn, kInvalidGrantDe},
        {"14", "500", "", QStringLiteral("Internal Server Error (500)."), {}},
        {"keys in other case", "Permission_Denied", "lyrics_denied",
         QStringLiteral("Permission denied: Lyrics are not available to you."), {}},
        {"no rule, with advice", "odd", "ADV", QStringLiteral("Unspecified error (odd, ADV). ") + r, {}},
        {"no rule, without advice", "odd", "", QStringLiteral("Unspecified error (odd). ") + r, {}},
    };
    // The message member is appended after one blank.
    const QByteArray withMessage = R"({"error":"user_refused","message":"See the account page."})";
    // The sentence of row 11 already ends in a full stop, so the server's message follows it after
    // a single blank and without brackets.
    const QString withMessageText =
        QStringLiteral("The access token has been revoked (your organization may have revoked your rights). See the "
                       "account page.");
    for (const char* language : {"English", "Deutsch"}) {
        // The result of installLanguage chooses the column of expected texts. It has to be false
        // for English, or row 13 would be compared with the German wording.
        const bool german = installLanguage(QString::fromLatin1(language));
        for (const Row& row : rows) {
            // Percent-encoding keeps the quotes and blanks of row 6a intact: a blank travels as
            // %20 and a quote as %22. An empty advice is still sent, as "oauth_problem_advice="
            // without a value, and must give the same text as a missing one.
            const QByteArray body = "oauth_problem=" + QUrl::toPercentEncoding(QString::fromUtf8(row.problem))
                                    + "&oauth_problem_advice=" + QUrl::toPercentEncoding(QString::fromUtf8(row.advice));
            // Only row 13 has a German text, so every other row proves that switching the language
            // leaves it in English.
            const QString expected = german && !row.german.isNull() ? row.german : row.english;
            EXPECT_EQ(raise(text(body)).message, expected) << language << ", row " << row.row;
        }
        EXPECT_EQ(raise(json(withMessage)).message, withMessageText) << language;
    }
    // Puts English back, because other tests compare English texts without choosing a language
    // first.
    installLanguage(QStringLiteral("English"));
}

// Writes the no-break spaces as escapes instead of through the tilde helper, so the two tests
// check the same text by different means. Only the middle part has them; the blanks after
// "denied:" and in "Please try again later" are ordinary ones.
TEST(SongSelectErrorsTest, RowNineBHasItsNoBreakSpaces)
{
    const QString m = raise(text("oauth_problem=consumer_key_refused&oauth_problem_advice=PARTNER_RATE_LIMIT_EXCEEDED")).message;
    EXPECT_TRUE(m.startsWith(QStringLiteral("Access denied: Allowed\u00A0number\u00A0of\u00A0API"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("has\u00A0been\u00A0exceeded. Please try again later")));
}

// The root element is written "error" in lower case here and is accepted, although the message for
// a wrong root names it "Error".
TEST(SongSelectErrorsTest, XmlCharsetOfTheAnswerWins)
{
    // Declared Latin-1 but sent (and labelled) as UTF-8: the label wins.
    TErrorAnswer a = answer(400, "application/xml",
                            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><error><Problem>x\xc3\xa4</Problem></error>");
    // The bytes C3 A4 are one letter, "ä", in UTF-8 but two characters in Latin-1. The expected
    // text with the single letter is possible only if this charset overrides the one in the XML
    // declaration.
    a.charset = QStringLiteral("utf-8");
    EXPECT_EQ(raise(a).message, QStringLiteral("Unspecified error (xä). ") + kR);
}

// A body that breaks off or has the wrong shape inside raises the reader's own exception class.
// That differs from a complete document of the wrong kind, such as "[1]" or an XML root "Fault",
// which becomes an ESongSelectException with a message.
TEST(SongSelectErrorsTest, DamagedBodiesRaiseTheReadersErrors)
{
    // The document is a proper object, but the entry of "errors" is a number where an object is
    // expected, so the conversion of that entry fails.
    EXPECT_THROW(RaiseResponseError(json(R"({"errors":[1]})")), EConvertError);
    EXPECT_THROW(RaiseResponseError(answer(400, "application/xml", "<Error><Problem>")), EReadError);
    // An empty XML body counts as damaged, whereas an empty text/html body falls back to the name
    // of the HTTP status.
    EXPECT_THROW(RaiseResponseError(answer(400, "application/xml", "")), EReadError);
}

TEST(SongSelectErrorsTest, GermanTextsOfTheTwoResourceStrings)
{
    GermanTexts german;
    // Qt asks the translator installed last first, so these texts take precedence over any
    // installed earlier.
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(raise(json(R"({"error":"invalid_grant"})")).message, kInvalidGrantDe);
    // The resource string is a function that looks its text up when called, which is why it
    // follows a language change at once.
    EXPECT_EQ(rsSongSelectLogInAgainRefreshTokenNotSet(),
              QStringLiteral("Bitte bei CCLI® anmelden, um auf deren Services zuzugreifen."));
    // Everything else stays English.
    EXPECT_EQ(raise(text("oauth_problem=permission_denied&oauth_problem_advice=LYRICS_DENIED")).message,
              QStringLiteral("Permission denied: Lyrics are not available to you."));
    // Removed before the last check, which shows that the same function returns English again as
    // soon as the translator is gone.
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(rsErrorInvalidGrant(), kInvalidGrantEn);
}

// The exception keeps the whole page of an unknown error answer; a box shows its first 20
// lines (each with its line end) or its first 2,000 characters, whichever is less, then "…".
TEST(SongSelectErrorsTest, AnErrorIsShownShortened)
{
    const auto lines = [](int count, const QString& line) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += line + QStringLiteral(" %1\r\n").arg(i);
        return text;
    };
    const QChar ellipsis(0x2026);
    // This character is a surrogate pair in UTF-16, so it can straddle the limit of 2,000, which
    // counts code units.
    const QString face = QStringLiteral("\U0001F600"); // two code units
    struct Case {
        const char* name;
        QString message;
        QString shown;
    };
    // Both limits are inclusive: 20 complete lines or 2,000 characters stay as they are, and one
    // more unit or an unfinished 21st line brings the ellipsis. In the long-line case each of the
    // first lines has 204 units, so nine lines make 1,836 and the cut falls inside the tenth, long
    // before the line limit. In the last case a cut at 2,000 would halve the pair after 1,999
    // letters, so it moves back by one.
    const Case cases[] = {
        {"short", QStringLiteral("Timestamp refused."), QStringLiteral("Timestamp refused.")},
        {"20 lines", lines(20, QStringLiteral("line")), lines(20, QStringLiteral("line"))},
        {"21 lines", lines(21, QStringLiteral("line")), lines(20, QStringLiteral("line")) + ellipsis},
        {"20 lines and a piece", lines(20, QStringLiteral("line")) + QStringLiteral("tail"),
         lines(20, QStringLiteral("line")) + ellipsis},
        {"2,000 characters", QString(2000, u'x'), QString(2000, u'x')},
        {"2,001 characters", QString(2001, u'x'), QString(2000, u'x') + ellipsis},
        {"long lines: the characters first", lines(30, QString(200, u'y')),
         lines(30, QString(200, u'y')).left(2000) + ellipsis},
        {"a character not split", QString(1999, u'x') + face + QStringLiteral("z"), QString(1999, u'x') + ellipsis},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, which the comparison alone would not do.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownErrorMessage(c.message), c.shown);
    }
    // The exception's own message is the whole page.
    const QByteArray page = lines(500, QStringLiteral("<p>down</p>")).toUtf8();
    // The page has 500 lines, far above the display limits, and must still arrive complete. Its
    // last line already ends in CR LF, so nothing is added, while the body "busy" in the edge
    // cases gains a line end.
    const Outcome o = raise(answer(500, "text/html", page));
    EXPECT_EQ(o.message, QStringLiteral("Unknown Error (HTTP Status code: 500), Error ") + QString::fromUtf8(page));
}
