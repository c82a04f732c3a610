/*
 * Logs the user in to the SongSelect service with OAuth 2 and PKCE, keeps the tokens in a settings
 * file and fetches searches, songs, sheets and access rights. NewApiRequest prepares the service
 * calls: unless told otherwise it rereads the settings file, renews an expired access token and
 * only then attaches the token. Login and renewal both end in TakeOverTokens, which checks the
 * whole answer before it changes and saves the settings. Searches, song data and rights are kept
 * in memory and answered from there without a new request, and the pointers returned belong to
 * this object.
 */
#include "songselect/SongSelectAPIv2.h"

#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/QKInternet.h"
#include "platform/FileStamp.h"
#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace tunelog {

namespace {

const QString kScope = QStringLiteral("openid cclipartnerapi.read offline_access");
const QLatin1String kAlphabet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
// PKCE (RFC 7636) allows 43 to 128 characters from letters, digits and a few signs; this length
// and the alphabet above stay within that.
constexpr int kVerifierLength = 44;

QByteArray systemRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// "name=value" lines of a form; a field with an empty value is left out.
void addField(QStringList& form, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        form.append(name + QLatin1Char('=') + value);
}

// The four members of a token answer, checked before any is taken over.
struct TokenAnswer {
    QString access;
    QString refresh;
    QString id;
    qint64 expiresIn = 0;
};

// Throws unless all four members are present with the right type and both tokens are non-empty, so
// a caller that gets a result can store it without further checks.
TokenAnswer readTokenAnswer(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        throw ESongSelectException(QStringLiteral("Invalid JSon data"));
    const QJsonObject o = doc.object();
    const auto invalid = [](const char* member, const char* kind) {
        return ESongSelectException(QStringLiteral("Invalid answer of the CCLI login service: \"%1\" is missing or not %2.")
                                        .arg(QLatin1String(member), QLatin1String(kind)));
    };
    TokenAnswer t;
    // The two arrays run in parallel: a name and its target field must stand at the same position.
    const char* const names[] = {"access_token", "refresh_token", "id_token"};
    QString* const fields[] = {&t.access, &t.refresh, &t.id};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue v = o.value(QLatin1String(names[i]));
        if (!v.isString())
            throw invalid(names[i], "a string");
        *fields[i] = v.toString();
    }
    const QJsonValue expires = o.value(QLatin1String("expires_in"));
    // Stands for "no integer". A missing member, a string and a fraction such as 3600.5 all end up
    // with it and raise the same error. Zero and negative numbers pass.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    t.expiresIn = expires.isDouble() ? expires.toInteger(kNone) : kNone;
    if (t.expiresIn == kNone)
        throw invalid("expires_in", "an integer");
    // Without both tokens the login cannot be used: nothing is stored, and the user is told.
    if (t.access.isEmpty() || t.refresh.isEmpty())
        throw ESongSelectException(TextById("IDS_SongSelectNoUsableToken", "The CCLI® login gave no usable token."));
    return t;
}

// No SongSelect settings file comes near this; a larger one is refused as damaged.
constexpr qint64 kMaxConfigFileSize = 4 * 1024 * 1024;

// Takes the group's and others' permissions from an existing file (links followed).
void restrictToOwner(const QString& fileName)
{
    // The mode is changed on the file a link points to. For example 0644 has bits in 077 and
    // becomes 0600, while 0600 has none and is left alone. A file that does not exist fails the
    // stat, and nothing happens.
    const QString target = platform::resolveSymlinks(fileName);
    const QByteArray native = QFile::encodeName(target);
    struct stat st {};
    // A file the user may not write is left as it is: the save refuses it.
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0 && platform::isFileWritable(target))
        ::chmod(native.constData(), st.st_mode & 0700);
}

} // namespace

// Percent-encodes the UTF-8 bytes, not the characters: "é" becomes "%C3%A9". A blank becomes
// "%20", never "+".
QString OAuthEncode(const QString& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 on, and the shift
        // below would then give a negative index.
        const auto b = quint8(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_'
            || b == '~') {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 15]));
        }
    }
    return out;
}

// Only the values are encoded; names go out as written, so "filter[search]" keeps its brackets. An
// empty value stays in the query as "name=", whereas addField drops such a field.
QString OAuthQuery(const QList<std::pair<QString, QString>>& parameters)
{
    QString out;
    for (const auto& [name, value] : parameters) {
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += name + QLatin1Char('=') + OAuthEncode(value);
    }
    return out;
}

// --- TSongSelectAPI -----------------------------------------------------------------------------

TSongSelectAPI::TSongSelectAPI(const TSongSelectSettings& settings)
    : FSettings(settings), FConfig(std::make_unique<TSongSelectConfig>()), FNow(&NowAsDateTime),
      FRandomBytes(&systemRandomBytes)
{
}

TSongSelectAPI::~TSongSelectAPI()
{
    // An exception leaving a destructor would end the program, so a failed save is only written to
    // the debug channel.
    try {
        SaveConfigIfChanged();
    } catch (const std::exception& e) {
        DebugOutput(QStringLiteral("SongSelect: the configuration could not be written: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TSongSelectAPI::LoadConfig(const QString& fileName)
{
    // An empty name means "read the known file again". If no name is known or the file does not
    // exist, the values in memory stay as they are and no error is raised.
    if (!fileName.isEmpty())
        FConfigFileName = fileName;
    if (FConfigFileName.isEmpty() || !QFileInfo::exists(FConfigFileName))
        return;
    // A damaged file that was reported stays unread until it changes: the values in memory
    // stay, and the next save (a login's code exchange) writes a fresh file over it.
    const QFileInfo info(FConfigFileName);
    // Size and time are taken before the file is read. If the file changes during the read, the
    // remembered stamp no longer fits and the next call reads it again.
    const TDamagedFile seen{info.size(), platform::fileModifiedNs(FConfigFileName)};
    if (FDamagedFile && *FDamagedFile == seen)
        return;
    // Read into a fresh object and take it only when the whole file was read; what the file
    // does not hold is empty (a token the product removed is gone here too).
    auto fresh = std::make_unique<TSongSelectConfig>();
    try {
        // A file that cannot be opened is no damaged one: it raises EFileError as it is.
        const QByteArray bytes = ReadFileBytes(FConfigFileName, kMaxConfigFileSize);
        LoadPersistentFromBytes(*fresh, bytes);
    } catch (const EFileError&) {
        throw;
    } catch (const std::exception& e) {
        // Only the first call on a damaged file throws. Later calls find the same stamp, return
        // quietly and go on with the values in memory.
        FDamagedFile = seen;
        throw EReadError(ExceptionMessage(e) + QStringLiteral("\r\n") + info.fileName() + QStringLiteral("\r\n")
                         + KeepDamagedFileCopy(FConfigFileName, kMaxConfigFileSize));
    }
    FDamagedFile.reset();
    // Replaces everything in memory, unsaved changes included. Values must therefore be set after
    // a load, not before it.
    FConfig = std::move(fresh);
    FChanged = false;
}

void TSongSelectAPI::SaveConfig()
{
    // Without a file name the changed flag stays set, so the values are still written by a later
    // save once a name is known.
    if (FConfigFileName.isEmpty())
        return;
    // The file holds tokens: an existing file is made private first, since the replacement
    // takes over the old file's mode (a new file is created private).
    restrictToOwner(FConfigFileName);
    SavePersistentToFile(*FConfig, FConfigFileName, false, 0600);
    // Reached only when the file was written. If saving throws, the flag stays set and
    // SaveConfigIfChanged, which the destructor calls, tries again.
    FChanged = false;
}

bool TSongSelectAPI::SaveConfigIfChanged()
{
    // True is returned only when a file was really written.
    if (!FChanged || FConfigFileName.isEmpty())
        return false;
    SaveConfig();
    return true;
}

bool TSongSelectAPI::IsLoggedIn() const
{
    // Looks only at the tokens in memory. It neither rereads the file nor checks the expiry time,
    // so an expired login still counts as logged in.
    return !FConfig->oauth2_access_token().isEmpty() && !FConfig->oauth2_refresh_token().isEmpty();
}

void TSongSelectAPI::EnsureConfigured() const
{
    if (!HasCredentials())
        throw ESongSelectException(
            SongSelectNotConfiguredMessage(),
            ESongSelectException::Kind::NotConfigured);
}

ISongSelectLoginUi& TSongSelectAPI::LoginUi() const
{
    if (!FLoginUi)
        throw ESongSelectException(QStringLiteral("The login to CCLI needs a window, and none is available."));
    return *FLoginUi;
}

// The SHA-256 digest of the verifier in the URL form of Base64. The 32 bytes give 43 characters
// once the padding is dropped. AuthorizationUrl announces this method as "S256", so the two must
// change together.
QString TSongSelectAPI::MakeCodeChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString TSongSelectAPI::MakeCodeVerifier() const
{
    const QByteArray random = FRandomBytes(kVerifierLength);
    QString verifier;
    verifier.reserve(kVerifierLength);
    // Each byte picks a character by its remainder modulo 62: byte 200 gives 14 and so "o". The
    // cast keeps bytes from 128 on from giving a negative index. If the source returns too few
    // bytes, the missing ones count as 0.
    for (int i = 0; i < kVerifierLength; ++i)
        verifier.append(kAlphabet[quint8(i < random.size() ? random[i] : 0) % kAlphabet.size()]);
    return verifier;
}

QString TSongSelectAPI::RedirectUri() const
{
    // OAuth wants the same address in the authorization request and in the exchange of the code,
    // so both take it from here, as does the embedded login.
    return QStringLiteral("https://") + FSettings.WebHost + QStringLiteral("/songselect/auth-success");
}

QString TSongSelectAPI::AuthorizationUrl() const
{
    // Uses the challenge stored in the object, so LogIn has to create it before it asks for this
    // address.
    return QStringLiteral("https://") + FSettings.IdentityHost + QStringLiteral("/connect/authorize?")
           + OAuthQuery({{QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("client_id"), FSettings.ClientID},
                         {QStringLiteral("scope"), kScope},
                         {QStringLiteral("redirect_uri"), RedirectUri()},
                         {QStringLiteral("code_challenge"), FCode_Challenge},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
}

void TSongSelectAPI::LogIn(bool useWebBrowser)
{
    EnsureConfigured();
    ISongSelectLoginUi& ui = LoginUi();
    // The verifier stays in the object because LoginGetToken sends it after the user has logged
    // in. A new login replaces it, and a code obtained for an earlier login page then no longer
    // fits.
    FCode_Verifier = MakeCodeVerifier();
    FCode_Challenge = MakeCodeChallenge(FCode_Verifier);
    const QString url = AuthorizationUrl();
    QString code;
    bool ok = false;
    if (!useWebBrowser) {
        ok = ui.RunEmbeddedLogin(url, RedirectUri(), code);
    } else {
        // No code comes back from the system browser by itself, so the user pastes it into a
        // dialog.
        ui.OpenInSystemBrowser(url);
        ok = ui.RunPasteCodeDialog(code);
    }
    // A cancelled login ends without an error and leaves the stored tokens untouched.
    if (!ok)
        return;
    if (FLoginRequestRunner)
        FLoginRequestRunner([this, &code] { LoginGetToken(code); });
    else
        LoginGetToken(code);
}

std::unique_ptr<THttpStream> TSongSelectAPI::NewTokenRequest(const QStringList& form)
{
    const QString url = QStringLiteral("https://") + FSettings.IdentityHost + QStringLiteral("/connect/token");
    // The form is passed by address. Both callers declare their list before the request, so it
    // outlives the request.
    auto request = std::make_unique<THttpStream>(url, QString(), &form, QString());
    // The form carries the client secret, a code or a refresh token: it goes nowhere else.
    request->SetSameOriginRedirectsOnly(true);
    request->SetCancelCheck(FCancelCheck);
    return request;
}

void TSongSelectAPI::TakeOverTokens(THttpStream& stream, bool reloadFirst)
{
    // The order matters: status, then content, then the optional reload, and only then the new
    // values. An answer that is refused leaves the stored tokens as they were.
    CheckResponse(stream);
    const quint32 status = stream.StatusCode();
    if (status < 200 || status > 299) {
        // No real answer (status 0, 1xx or beyond 599): nothing is taken over or saved.
        stream.seek(0);
        throw ESongSelectException(UnknownErrorMessage(status, stream.readAll()));
    }
    stream.seek(0);
    const TokenAnswer answer = readTokenAnswer(stream.readAll());
    // A login may not have read the file just before, and saving writes the whole settings object,
    // so the current file content is taken in first. GetNewTokens has already loaded it and passes
    // false.
    if (reloadFirst)
        LoadConfig(QString());
    FConfig->Setoauth2_access_token(answer.access);
    FConfig->Setoauth2_refresh_token(answer.refresh);
    FConfig->Setoauth2_id_token(answer.id);
    // The time is counted in days and the answer in seconds: 3600 seconds add 3600 / 86400, one
    // twenty-fourth of a day.
    FConfig->Setoauth2_access_token_expiry(FNow() + double(answer.expiresIn) / 86400.0);
    // Set before saving, so that the new tokens still count as unsaved if the save throws.
    FChanged = true;
    SaveConfig();
}

void TSongSelectAPI::LoginGetToken(const QString& code)
{
    EnsureConfigured();
    QStringList form;
    addField(form, QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    addField(form, QStringLiteral("code"), code);
    addField(form, QStringLiteral("redirect_uri"), RedirectUri());
    addField(form, QStringLiteral("code_verifier"), FCode_Verifier);
    addField(form, QStringLiteral("client_id"), FSettings.ClientID);
    auto request = NewTokenRequest(form);
    // Here the client identifies itself in the authorization header; the renewal in GetNewTokens
    // sends the secret as a form field instead.
    request->SetAuthorizationUser(FSettings.ClientID);
    request->SetAuthorizationPassword(FSettings.ClientSecret);
    TakeOverTokens(*request, true);
}

void TSongSelectAPI::CheckGetNewTokens()
{
    // Rereading first picks up tokens that something else has written to the file meanwhile and
    // can spare a renewal. After LogOut the expiry is 0, so the comparison holds and GetNewTokens
    // raises the login-required error.
    LoadConfig(QString());
    if (FNow() > FConfig->oauth2_access_token_expiry())
        GetNewTokens();
}

void TSongSelectAPI::GetNewTokens()
{
    EnsureConfigured();
    // Loads the file itself, so that the refresh token sent is the one currently stored even when
    // CheckGetNewTokens was not called before.
    LoadConfig(QString());
    if (FConfig->oauth2_access_token().isEmpty() || FConfig->oauth2_refresh_token().isEmpty())
        throw ESongSelectException(rsSongSelectLogInAgainRefreshTokenNotSet(), ESongSelectException::Kind::LoginRequired);
    QStringList form;
    addField(form, QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    addField(form, QStringLiteral("client_id"), FSettings.ClientID);
    addField(form, QStringLiteral("client_secret"), FSettings.ClientSecret);
    addField(form, QStringLiteral("refresh_token"), FConfig->oauth2_refresh_token());
    auto request = NewTokenRequest(form);
    TakeOverTokens(*request, false);
}

void TSongSelectAPI::LogOut(bool useWebBrowser)
{
    EnsureConfigured();
    LoadConfig(QString());
    // Built before the tokens are cleared, since it needs the ID token of the current login.
    const QString url = QStringLiteral("https://") + FSettings.IdentityHost + QStringLiteral("/connect/endsession?")
                        + OAuthQuery({{QStringLiteral("id_token_hint"), FConfig->oauth2_id_token()},
                                      {QStringLiteral("client_id"), FSettings.ClientID},
                                      {QStringLiteral("post_logout_redirect_uri"),
                                       QStringLiteral("https://") + FSettings.WebHost
                                           + QStringLiteral("/songselect/logout-success")}});
    // Throws when there is no window, and the stored tokens then remain.
    ISongSelectLoginUi& ui = LoginUi();
    if (useWebBrowser) {
        ui.OpenInSystemBrowser(url);
    } else {
        QString ignored;
        ui.RunEmbeddedLogin(url, QStringLiteral("https://") + FSettings.IdentityHost + QStringLiteral("/account/logout?logoutId="),
                            ignored);
    }
    // The tokens are dropped whatever happened on the logout page; its result is not looked at.
    // The expiry of 0 makes the next token check treat the login as expired.
    FConfig->Setoauth2_access_token(QString());
    FConfig->Setoauth2_refresh_token(QString());
    FConfig->Setoauth2_access_token_expiry(0);
    FChanged = true;
    SaveConfig();
}

std::unique_ptr<THttpStream> TSongSelectAPI::NewApiRequest(const QString& url, bool checkTokens, bool bearer,
                                                           const QByteArray& body)
{
    EnsureConfigured();
    // Must come before the bearer token is attached, because it may replace that token. It can
    // send a request of its own and raises an error when the user has to log in again.
    if (checkTokens)
        CheckGetNewTokens();
    auto request = std::make_unique<THttpStream>(url, QString(), body, QString());
    request->AdditionalHeaders().append(QStringLiteral("Ocp-Apim-Subscription-Key: ") + FSettings.SubscriptionKey);
    if (bearer)
        request->SetBearer(FConfig->oauth2_access_token());
    request->SetCancelCheck(FCancelCheck);
    return request;
}

// --- Search -------------------------------------------------------------------------------------

TSongSearchResults* TSongSelectAPI::Find(const QString& keyword, bool mustHaveLyrics, bool mustHaveChordSheet)
{
    if (!FSearchResultCache)
        FSearchResultCache = std::make_unique<TSongSearchResultCache>();
    // A repeated search is answered from memory for as long as this object lives, without a
    // request or a token check.
    if (TSongSearchResults* cached = FSearchResultCache->Find(keyword, mustHaveLyrics, mustHaveChordSheet))
        return cached;

    auto results = std::make_unique<TSongSearchResults>();
    results->SetSearchKeyword(keyword);
    results->SetMustHaveLyrics(mustHaveLyrics);
    results->SetMustHaveChordSheet(mustHaveChordSheet);
    // A blank keyword is never sent; it gets an empty set, which is cached like any other.
    if (keyword.trimmed().isEmpty())
        return FSearchResultCache->Add(std::move(results));

    // Only the first page of up to 100 hits is requested, so TotalResults can be larger than the
    // number of items.
    QList<std::pair<QString, QString>> query{{QStringLiteral("filter[search]"), keyword},
                                             {QStringLiteral("page[number]"), QStringLiteral("1")},
                                             {QStringLiteral("page[size]"), QStringLiteral("100")}};
    if (mustHaveChordSheet)
        query.append({QStringLiteral("filter[musthavechordsheet]"), QStringLiteral("true")});
    query.append({QStringLiteral("lyricspreview"), QStringLiteral("true")});
    const QString url = QStringLiteral("https://") + FSettings.ApiHost + QStringLiteral("/ss/v2/songs?") + OAuthQuery(query);

    auto request = NewApiRequest(url);
    SpeedMeasureStart();
    const quint32 status = ResponseStatus(*request);
    TSongSearchResults* answer = nullptr;
    if (status >= 200 && status <= 299) {
        request->seek(0);
        // The answer is read into a set of its own and cached only when complete. If reading
        // throws, nothing is cached and the next call asks again.
        auto loaded = std::make_unique<TSongSearchResults>();
        loaded->LoadFromBytes(request->readAll());
        loaded->SetSearchKeyword(keyword);
        loaded->SetMustHaveLyrics(mustHaveLyrics);
        loaded->SetMustHaveChordSheet(mustHaveChordSheet);
        answer = FSearchResultCache->Add(std::move(loaded));
    } else if (status == 404) {
        // Not found counts as a search without hits, and the prepared empty set is cached.
        answer = FSearchResultCache->Add(std::move(results));
    } else {
        // Error statuses raise here. If the call returns, the result is nullptr and nothing is
        // cached.
        CheckResponse(*request);
    }
    SpeedMeasure(QStringLiteral("Search"));
    return answer;
}

qint32 TSongSelectAPI::FindSongNumber(const QString& title, const QString& songText)
{
    // A nullptr from Find is allowed: MatchSongNumber answers it with -2, as it does an empty set.
    return MatchSongNumber(Find(CleanSearchTitle(title), false, false), songText);
}

TSongSearchResult* TSongSelectAPI::FindSongInResults(qint32 songNumber) const
{
    if (!FSearchResultCache)
        return nullptr;
    // Goes from the newest set to the oldest, so a song found by several searches comes from the
    // latest one. Nothing is requested; a song no search has returned gives nullptr.
    for (qsizetype i = FSearchResultCache->Count() - 1; i >= 0; --i) {
        const TSongSearchResults* set = FSearchResultCache->Items(i);
        for (qint32 j = 0; j < set->Count(); ++j) {
            if (set->GetItem(j)->SongNumber() == songNumber)
                return set->GetItem(j);
        }
    }
    return nullptr;
}

} // namespace tunelog

// --- Further calls ------------------------------------------------------------------------------

namespace tunelog {

namespace {

constexpr qint64 kCopyBlock = 1048576;

bool isSuccess(quint32 status)
{
    return status >= 200 && status <= 299;
}

void writeAll(QIODevice& stream, const QByteArray& bytes)
{
    // A write that stores only part of the bytes counts as failed too.
    if (stream.write(bytes) != bytes.size())
        throw EFileError(TextById("IDS_SongSelectAnswerNotStored",
                "The answer of the SongSelect service could not be stored: %1")
            .arg(stream.errorString()));
}

// A cached song call: the cached item of that number, or the answer read into a new item
// (nullptr for a status outside 200 .. 599). With a caption the request's time goes to the
// debug channel.
template <class T, class Load>
T* fetchSongItem(TSongSelectAPI& api, std::unique_ptr<TSongItemCache<T>>& cache, qint32 songNumber, const QString& url,
                 Load load, const QString& caption = QString())
{
    if (!cache)
        cache = std::make_unique<TSongItemCache<T>>();
    // Looked up before the request is made, so a cached song needs neither the network nor a valid
    // login.
    if (T* cached = cache->Find(songNumber))
        return cached;
    auto request = api.NewApiRequest(url);
    if (!caption.isEmpty())
        SpeedMeasureStart();
    CheckResponse(*request);
    T* item = nullptr;
    if (isSuccess(request->StatusCode())) {
        request->seek(0);
        item = cache->Add(songNumber, [&](T& t) { load(t, *request); });
    }
    if (!caption.isEmpty())
        SpeedMeasure(caption);
    return item;
}

} // namespace

QString TSongSelectAPI::ApiUrl(const QString& path) const
{
    return QStringLiteral("https://") + FSettings.ApiHost + path;
}

TSongInfo* TSongSelectAPI::GetSongInfo(qint32 songNumber)
{
    return fetchSongItem(*this, FSongInfos, songNumber, ApiUrl(QStringLiteral("/ss/v2/songs/%1").arg(songNumber)),
                         [](TSongInfo& item, QIODevice& body) { item.LoadFromStreamJSon(body); });
}

TLyricsPreview* TSongSelectAPI::LyricPreview(qint32 songNumber)
{
    return fetchSongItem(*this, FLyricPreviews, songNumber,
                         ApiUrl(QStringLiteral("/ss/v2/songs/%1/lyrics-preview").arg(songNumber)),
                         [](TLyricsPreview& item, QIODevice& body) { item.LoadFromStream(body); });
}

TLyrics* TSongSelectAPI::Lyrics(qint32 songNumber)
{
    return fetchSongItem(*this, FLyrics, songNumber, ApiUrl(QStringLiteral("/ss/v2/songs/%1/lyrics").arg(songNumber)),
                         [](TLyrics& item, QIODevice& body) { item.LoadFromStreamJson(body); }, QStringLiteral("lyrics"));
}

void TSongSelectAPI::GetChordPro(qint32 songNumber, QIODevice& stream, const QString& key, TChordSheetStyle style)
{
    // The key has to be encoded: in "F#" a bare "#" would start the fragment of the address, so it
    // is sent as "F%23".
    const QString url = ApiUrl(QStringLiteral("/ss/v2/songs/%1/chordpro?").arg(songNumber)
                               + OAuthQuery({{QStringLiteral("key"), key},
                                             {QStringLiteral("style"), ChordSheetStyleName(style)},
                                             {QStringLiteral("footer"), QStringLiteral("none")}}));
    auto request = NewApiRequest(url);
    CheckResponse(*request);
    // For any other status that did not raise an error, the caller's stream stays untouched.
    if (!isSuccess(request->StatusCode()))
        return;
    request->seek(0);
    // The text starts with the UTF-8 byte order mark, and each line is ended with CR LF, whatever
    // line ends the answer had. It is built completely before the first byte is written.
    QByteArray text("\xEF\xBB\xBF");
    for (const QString& line : SplitTextFileLines(ReadChordProAnswer(*request)))
        text += line.toUtf8() + "\r\n";
    writeAll(stream, text);
}

void TSongSelectAPI::GetChordSheet(qint32 songNumber, QIODevice& stream, const QString& key, TChordSheetStyle style,
                                   qint32 columns)
{
    const QString url = ApiUrl(QStringLiteral("/ss/v2/songs/%1/get-chord-sheet-pdf?").arg(songNumber)
                               + OAuthQuery({{QStringLiteral("key"), key},
                                             {QStringLiteral("style"), ChordSheetStyleName(style)},
                                             {QStringLiteral("columns"), QString::number(columns)}}));
    auto request = NewApiRequest(url);
    CheckResponse(*request);
    if (!isSuccess(request->StatusCode()))
        return;
    request->seek(0);
    // Copied in blocks, so a large PDF need not be held in one array here. If a write fails, the
    // blocks before it are already in the caller's stream.
    for (QByteArray block = request->read(kCopyBlock); !block.isEmpty(); block = request->read(kCopyBlock))
        writeAll(stream, block);
}

TSongSelectAccessRights* TSongSelectAPI::Rights()
{
    if (FAccessRights)
        return FAccessRights.get();
    auto request = NewApiRequest(ApiUrl(QStringLiteral("/ss/v2/rights")));
    CheckResponse(*request);
    if (!isSuccess(request->StatusCode()))
        return nullptr;
    request->seek(0);
    // Filled as a local object and stored only after a complete read, so a failed attempt leaves
    // no partial rights and the next call asks again. Once stored, the rights are not requested
    // again.
    auto rights = std::make_unique<TSongSelectAccessRights>();
    rights->LoadFromStreamJson(*request);
    FAccessRights = std::move(rights);
    return FAccessRights.get();
}

TSongSelectVersion* TSongSelectAPI::GetVersion()
{
    if (!FVersion)
        FVersion = std::make_unique<TSongSelectVersion>();
    // Each call asks the service again but returns the same object, so pointers from earlier calls
    // show the new values. Clearing first means that a failed call leaves an empty version, not
    // the previous one.
    FVersion->Clear();
    // Sent without a token check or bearer token, so it works without a login; the client
    // credentials must still be configured.
    auto request = NewApiRequest(ApiUrl(QStringLiteral("/ss/v2")), false, false);
    CheckResponse(*request);
    if (isSuccess(request->StatusCode())) {
        request->seek(0);
        // Read into a separate object so that an answer that fails halfway does not reach the one
        // callers hold.
        TSongSelectVersion answer;
        answer.LoadFromStreamJson(*request);
        *FVersion = answer;
    }
    return FVersion.get();
}

} // namespace tunelog
