#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "songselect/SongSelectErrors.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

const QString kR = QStringLiteral("Please check if this problem is fixed by a newer version of Lyrivox. If this "
                                  "issue is not fixed, please contact Lyrivox.");
const QString kInvalidGrantEn = QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again.");
const QString kInvalidGrantDe = QStringLiteral("Zugriff auf CCLI® verweigert (invalid_grant). Bitte neu einloggen.");

// The German texts the main form's translation table supplies for this subsystem.
class GermanTexts : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override
    {
        if (qstrcmp(source, "rsErrorInvalidGrant") == 0)
            return kInvalidGrantDe;
        if (qstrcmp(source, "rsSongSelectLogInAgainRefreshTokenNotSet") == 0)
            return QStringLiteral("Bitte bei CCLI® anmelden, um auf deren Services zuzugreifen.");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

struct Outcome {
    QString message;
    ESongSelectException::Kind kind = ESongSelectException::Kind::Other;
};

Outcome raise(const TErrorAnswer& answer)
{
    try {
        RaiseResponseError(answer);
    } catch (const ESongSelectException& e) {
        return {e.message(), e.kind()};
    }
    ADD_FAILURE() << "RaiseResponseError returned";
    return {};
}

TErrorAnswer answer(quint32 status, const char* type, const QByteArray& body, QStringList headers = {})
{
    TErrorAnswer a;
    a.status = status;
    a.contentType = QString::fromLatin1(type);
    a.body = body;
    headers.prepend(QStringLiteral("HTTP/1.1 %1 X").arg(status));
    a.headers = headers;
    return a;
}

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

    EXPECT_EQ(raise(json(R"({"error":"invalid_grant","message":"x"})")).kind, ESongSelectException::Kind::InvalidGrant);
    EXPECT_EQ(raise(json(R"({"error":"user_refused"})")).kind, ESongSelectException::Kind::Other);
}

TEST(SongSelectErrorsTest, RowNineBHasItsNoBreakSpaces)
{
    const QString m = raise(text("oauth_problem=consumer_key_refused&oauth_problem_advice=PARTNER_RATE_LIMIT_EXCEEDED")).message;
    EXPECT_TRUE(m.startsWith(QStringLiteral("Access denied: Allowed\u00A0number\u00A0of\u00A0API"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("has\u00A0been\u00A0exceeded. Please try again later")));
}

TEST(SongSelectErrorsTest, XmlCharsetOfTheAnswerWins)
{
    // Declared Latin-1 but sent (and labelled) as UTF-8: the label wins.
    TErrorAnswer a = answer(400, "application/xml",
                            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><error><Problem>x\xc3\xa4</Problem></error>");
    a.charset = QStringLiteral("utf-8");
    EXPECT_EQ(raise(a).message, QStringLiteral("Unspecified error (xä). ") + kR);
}

TEST(SongSelectErrorsTest, DamagedBodiesRaiseTheReadersErrors)
{
    EXPECT_THROW(RaiseResponseError(json(R"({"errors":[1]})")), EConvertError);
    EXPECT_THROW(RaiseResponseError(answer(400, "application/xml", "<Error><Problem>")), EReadError);
    EXPECT_THROW(RaiseResponseError(answer(400, "application/xml", "")), EReadError);
}

TEST(SongSelectErrorsTest, GermanTextsOfTheTwoResourceStrings)
{
    GermanTexts german;
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(raise(json(R"({"error":"invalid_grant"})")).message, kInvalidGrantDe);
    EXPECT_EQ(rsSongSelectLogInAgainRefreshTokenNotSet(),
              QStringLiteral("Bitte bei CCLI® anmelden, um auf deren Services zuzugreifen."));
    // Everything else stays English.
    EXPECT_EQ(raise(text("oauth_problem=permission_denied&oauth_problem_advice=LYRICS_DENIED")).message,
              QStringLiteral("Permission denied: Lyrics are not available to you."));
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(rsErrorInvalidGrant(), kInvalidGrantEn);
}
