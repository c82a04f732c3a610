#pragma once
// The SongSelect client: CCLI's identity service (OAuth 2.0 authorization code with PKCE S256,
// refresh tokens, end session) and the SongSelect API v2 (song search), with the tokens kept in
// the product's shared "SongSelect.cfg".
//
// The product reads and writes that file too, so the client reads it again before every
// request and writes it after every change of the tokens. A read goes into a fresh object that
// replaces the one in memory only when the whole file was read. A damaged file (one that does
// not parse; one larger than 4 MiB, far beyond any real one, or no plain file, such as a named
// pipe or a link to /dev/zero, neither of which is read at all) is copied once to
// "SongSelect.cfg.bad" (a plain file's first 4 MiB at most) and raises EReadError naming the
// file and the copy; the
// values in memory stay, and until the file changes it is not read again (the error is said
// once), so the next login's code exchange writes a fresh file. Writes go through a temporary
// file and the atomic replace; the file holds tokens, so it is made private (0600) whether the
// client creates it or it existed with a wider mode.
//
// Every request is synchronous (the HTTP client keeps events flowing). Errors: an error answer
// of a service raises ESongSelectException with its readable message (see SongSelectErrors.h);
// a transport failure raises EQKInternetException, a request ended by the cancel check
// EQKInternetCancelled; a file that cannot be read or written raises
// the file error. Without the three credentials (see SongSelectSettings.h) nothing is sent:
// ESongSelectException of kind NotConfigured says so.
//
// The clock, the random source, the login dialogs and the system browser are injected, so the
// whole flow runs without a window. Tokens, secrets, codes and verifiers are never logged.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "songselect/AutomatedReporting.h"
#include "songselect/SongSearch.h"
#include "songselect/SongSelectConfig.h"
#include "songselect/SongSelectErrors.h"
#include "songselect/SongSelectItems.h"
#include "songselect/SongSelectSettings.h"

namespace tunelog {

class THttpStream;

// What the client needs of the user interface for logging in and out.
class ISongSelectLoginUi {
public:
    virtual ~ISongSelectLoginUi() = default;
    // The embedded login: shows `logInUrl` until a navigation reaches `redirectUri`. True when
    // it ended with OK; `code` then holds the caught "code" parameter (may be empty).
    virtual bool RunEmbeddedLogin(const QString& logInUrl, const QString& redirectUri, QString& code) = 0;
    // The dialog into which the user pastes the code shown by the redirect page. True on OK,
    // `code` then holds the field's text.
    virtual bool RunPasteCodeDialog(QString& code) = 0;
    // Opens the address in the user's default browser.
    virtual void OpenInSystemBrowser(const QString& url) = 0;
};

// Percent-encoding of OAuth parameter values: the UTF-8 bytes, letters, digits and "-" "."
// "_" "~" unchanged, every other byte (a space too) as "%" and two upper-case hex digits.
QString OAuthEncode(const QString& value);
// "name=value&..." with OAuthEncode'd values, names as given.
QString OAuthQuery(const QList<std::pair<QString, QString>>& parameters);

class TSongSelectAPI : public IUsageReportClient {
public:
    explicit TSongSelectAPI(const TSongSelectSettings& settings);
    // Writes the configuration when this client changed it since its last good read or write
    // (a failure is only written to the debug channel; call SaveConfigIfChanged before to
    // report it).
    ~TSongSelectAPI() override;
    TSongSelectAPI(const TSongSelectAPI&) = delete;
    TSongSelectAPI& operator=(const TSongSelectAPI&) = delete;

    // Collaborators; the defaults are the real clock and random source and no user interface
    // (a login without one raises ESongSelectException). The UI object is not owned.
    void SetLoginUi(ISongSelectLoginUi* ui) { FLoginUi = ui; }
    // Asked all the while each request of the client runs: true ends the request at once with
    // EQKInternetCancelled (see QKInternet.h). Unset, requests run until they end or time out.
    void SetCancelCheck(std::function<bool()> check) { FCancelCheck = std::move(check); }
    // Runs the code exchange of a login once its dialog has given a code (unset: it runs at
    // once). The window runs it under a progress dialog with Cancel; the runner passes the
    // request's exception on.
    using RequestRunner = std::function<void(const std::function<void()>& request)>;
    void SetLoginRequestRunner(RequestRunner runner) { FLoginRequestRunner = std::move(runner); }
    void SetClock(std::function<double()> now) { FNow = std::move(now); }
    void SetRandomBytes(std::function<QByteArray(int count)> random) { FRandomBytes = std::move(random); }

    const TSongSelectSettings& Settings() const override { return FSettings; }
    bool HasCredentials() const { return FSettings.HasCredentials(); }
    TSongSelectConfig& Config() { return *FConfig; }
    const TSongSelectConfig& Config() const { return *FConfig; }
    QString ConfigFileName() const { return FConfigFileName; }

    // Remembers the file name (empty = the one remembered) and, when the file exists, reads it
    // (a damaged file: see above). A file that cannot be opened or read raises EFileError.
    void LoadConfig(const QString& fileName);
    // Writes the configuration when a file name is known; otherwise does nothing.
    void SaveConfig();
    // Shut-down: writes only when this client changed the configuration since its last good
    // read or write; a failure raises the file error. True when it wrote.
    bool SaveConfigIfChanged();

    // Both tokens of the configuration in memory are set (the file is not read).
    bool IsLoggedIn() const;
    // The interactive login: the embedded browser, or the system browser and the paste dialog.
    // Cancel changes and writes nothing.
    void LogIn(bool useWebBrowser);
    // Exchanges an authorization code for tokens and stores them. An answer with an empty
    // access or refresh token is a failed login (ESongSelectException, nothing stored); so is
    // such an answer to a refresh.
    void LoginGetToken(const QString& code);
    // Reads the file again and refreshes the tokens when the access token has expired.
    void CheckGetNewTokens();
    // Refreshes the tokens with the refresh token ("Please log in" without a request when the
    // file holds no tokens).
    void GetNewTokens();
    // Ends the session at the identity service and forgets the access and refresh tokens (the
    // ID token stays).
    void LogOut(bool useWebBrowser);

    // The PKCE S256 challenge: Base64URL of SHA-256 of the verifier's UTF-8 bytes, no "=".
    static QString MakeCodeChallenge(const QString& verifier);
    // A new 44-character verifier from the 62 letters and digits.
    QString MakeCodeVerifier() const;
    // The authorization address for the current challenge.
    QString AuthorizationUrl() const;
    QString RedirectUri() const;
    QString CodeVerifier() const { return FCode_Verifier; }
    QString CodeChallenge() const { return FCode_Challenge; }

    // The cached or fetched result set of a search (owned by the client); nullptr when the
    // service answered outside 200 .. 599. A 404 gives an empty set.
    TSongSearchResults* Find(const QString& keyword, bool mustHaveLyrics, bool mustHaveChordSheet);
    // The CCLI number of the one result whose lyric preview occurs in the song text: > 0 the
    // number, 0 no match, -1 more than one match, -2 no results. Errors reach the caller.
    qint32 FindSongNumber(const QString& title, const QString& songText);
    // The first cached result with that number, newest search first; nullptr when none.
    TSongSearchResult* FindSongInResults(qint32 songNumber) const;

    // The request steps every API call follows: the token check (unless `checkTokens` is
    // false), the subscription key and (with `bearer`) the access token. With a body the
    // request is a POST.
    std::unique_ptr<THttpStream> NewApiRequest(const QString& url, bool checkTokens = true, bool bearer = true,
                                               const QByteArray& body = QByteArray()) override;

    // --- Further calls. Every object returned belongs to the client. A status from 300 to 599
    // raises ESongSelectException (404 too); a damaged answer raises the reader's error (see
    // SongSelectItems.h) and caches nothing.

    // A song's details, lyric preview and full lyrics, cached per song number asked for (a
    // number fetched before makes no request); nullptr when the service answered outside 200 .. 599.
    TSongInfo* GetSongInfo(qint32 songNumber);
    TLyricsPreview* LyricPreview(qint32 songNumber);
    TLyrics* Lyrics(qint32 songNumber);
    // The ChordPro text in `key` and `style`, written to `stream` as UTF-8 with byte-order mark,
    // every line ended by CR LF (nothing is written outside 200 .. 299).
    void GetChordPro(qint32 songNumber, QIODevice& stream, const QString& key, TChordSheetStyle style);
    // The chord sheet (a PDF document) copied to `stream`.
    void GetChordSheet(qint32 songNumber, QIODevice& stream, const QString& key, TChordSheetStyle style,
                       qint32 columns);
    // The account's rights, fetched once; nullptr when the service answered outside 200 .. 599.
    TSongSelectAccessRights* Rights();
    // The API version (no login needed). Always the same object: emptied before each request
    // and filled by a successful answer.
    TSongSelectVersion* GetVersion();

    // The log of song usage (never given a file name in this program).
    TAutomatedReporting& AutomatedReporting() { return *FAutomatedReporting; }
    // The current local date and time by the client's clock.
    double Now() const override { return FNow(); }

private:
    void EnsureConfigured() const;
    ISongSelectLoginUi& LoginUi() const;
    // The form of a token request posted to the identity service.
    std::unique_ptr<THttpStream> NewTokenRequest(const QStringList& form);
    // Reads a token answer (2xx) and stores the four values after re-reading the file.
    void TakeOverTokens(THttpStream& stream, bool reloadFirst);

    TSongSelectSettings FSettings;
    QString FCode_Verifier;
    QString FCode_Challenge;
    std::unique_ptr<TSongSearchResultCache> FSearchResultCache;
    std::unique_ptr<TSongSelectConfig> FConfig;
    QString FConfigFileName;
    bool FChanged = false;
    // The damaged file last reported, by size and modification time.
    struct TDamagedFile {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        friend bool operator==(const TDamagedFile&, const TDamagedFile&) = default;
    };
    std::optional<TDamagedFile> FDamagedFile;

    ISongSelectLoginUi* FLoginUi = nullptr;
    std::function<bool()> FCancelCheck;
    RequestRunner FLoginRequestRunner;
    std::function<double()> FNow;
    std::function<QByteArray(int)> FRandomBytes;

    QString ApiUrl(const QString& path) const;
    std::unique_ptr<TSongItemCache<TLyricsPreview>> FLyricPreviews;
    std::unique_ptr<TSongItemCache<TLyrics>> FLyrics;
    std::unique_ptr<TSongItemCache<TSongInfo>> FSongInfos;
    std::unique_ptr<TSongSelectAccessRights> FAccessRights;
    std::unique_ptr<TSongSelectVersion> FVersion;
    // Last, so that it goes first: its file is written while the client is still whole.
    std::unique_ptr<TAutomatedReporting> FAutomatedReporting = std::make_unique<TAutomatedReporting>(this);
};

} // namespace tunelog
