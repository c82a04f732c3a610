/*
 * Resolves folders and settings on demand, each step pulling in the one before: the settings
 * file's path needs the data folder, the data folder needs the parsed command line, and that needs
 * the stored argument list. SetCommandLine therefore has to run before InitializePlugInUtil, or
 * the switches are parsed from an empty list. Results land in one shared state object that is
 * filled at first use and reset by FinalizePlugInUtil. The song folder comes from the stored
 * setting, with a leading placeholder expanded and the rest resolved against the program's folder.
 * SendAddSong uses none of this state.
 */
#include "foundation/PlugInUtil.h"

#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/Exceptions.h"
#include "foundation/IniFileReader.h"
#include "foundation/QKIpc.h"
#include "foundation/QKPersistent.h"
#include "platform/FileNameBytes.h"
#include "platform/KnownFolders.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace tunelog {

namespace {

constexpr QLatin1String kIniFileName("Lyrivox.ini");

// What is remembered between calls. A null pointer or an empty dataFolderCache means "not worked
// out yet"; dropboxCache marks that with "?" instead.
struct UnitState {
    std::unique_ptr<TIniData> iniData;
    std::unique_ptr<TLVGlobalSettings> globalSettings;
    QString dataFolderCache;
    QString dropboxCache = QStringLiteral("?");
    QStringList commandLine;
};

// The function-local static is built at the first call, so a caller running during static
// initialisation still finds it constructed.
UnitState& state()
{
    static UnitState s;
    return s;
}

QString withTrailingSlash(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Strips every slash at the end: "/mnt/x//" gives "/mnt/x", and the root "/" gives an empty
// string.
QString withoutTrailingSlash(QString folder)
{
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Which setting the next plain argument fills; None makes it the start-up file name.
enum class Pending { None, ParamR, DataFolder, AutoRun };

// Switch names that "/" may start (without the leading character).
const QStringList& knownSwitches()
{
    static const QStringList names = {
        QStringLiteral("R"),         QStringLiteral("nobeta"),     QStringLiteral("LVAppData"),
        QStringLiteral("autorun"),   QStringLiteral("nosplash"),   QStringLiteral("skipbibles"),
        QStringLiteral("regtemp"),   QStringLiteral("?"),          QStringLiteral("help"),
    };
    return names;
}

// The client's info.json names a folder or two in a few hundred bytes.
constexpr qint64 kMaxDropboxInfoSize = qint64(1) << 20;

// The Dropbox folder from one info.json; empty when it names none.
QString dropboxFolderFromFile(const QString& fileName)
{
    // The size limit is handed to the read, so a huge file under this name is not meant to be
    // loaded whole.
    QByteArray bytes = ReadFileBytes(fileName, kMaxDropboxInfoSize);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {}; // not JSON: no message
    if (!doc.isObject())
        throw EReadError(TextById("IDS_JsonFileNoObject", "\"%1\" does not hold a JSON object").arg(fileName));
    const QJsonObject root = doc.object();
    // "personal" is tried first. A missing account, or one that is no object, turns into an empty
    // object whose "path" is no string, so the loop simply moves on to "business".
    for (const char* account : {"personal", "business"}) {
        const QJsonValue path = root.value(QLatin1String(account)).toObject().value(QLatin1String("path"));
        if (path.isString())
            return path.toString();
    }
    return {};
}

} // namespace

// ---- TIniData ----------------------------------------------------------------------------

TIniData::TIniData()
{
    LoadSettings();
}

void TIniData::LoadSettings()
{
    const IniFileReader ini(GetIniFileName());
    SngBaseDir = ini.readString(QStringLiteral("Directories"), QStringLiteral("FolienBaseDir"), QStringLiteral("Songs\\"));
    // Runs on the default too, so "Songs\" becomes "Songs/" just like a value read from the file.
    SngBaseDir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    Language = ini.readString(QStringLiteral("General"), QStringLiteral("Language"),
                              IsGermanUILanguage() ? QStringLiteral("Deutsch") : QStringLiteral("English"));
}

QString TIniData::GetIniFileName() const
{
    return GetProductDataFolder() + kIniFileName;
}

TIniData& IniData()
{
    // The TIniData constructor reaches the data folder without calling IniData, so creating the
    // object here does not recurse.
    if (!state().iniData)
        state().iniData = std::make_unique<TIniData>();
    return *state().iniData;
}

// ---- Command line ------------------------------------------------------------------------

TLVGlobalSettings::TLVGlobalSettings()
{
    ParseCommandLine(CommandLine());
}

TLVGlobalSettings::TLVGlobalSettings(const QStringList& argv)
{
    ParseCommandLine(argv);
}

// Walks the arguments once, with pending carrying a switch's claim on the argument after it. For
// {"prog", "-LVAppData", "/data", "a.txt"}: the switch sets DataFolder, "/data" is no known switch
// name and is stored as "/data/", pending falls back to None, and "a.txt" becomes the start-up
// file name. Fields are not reset first, so a second call adds to what an earlier one set; of
// repeated values the last one stays.
void TLVGlobalSettings::ParseCommandLine(const QStringList& argv)
{
    try {
        Pending pending = Pending::None;
        for (qsizetype i = 1; i < argv.size(); ++i) {
            const QString& arg = argv[i];
            const bool dash = arg.startsWith(QLatin1Char('-'));
            const bool slash = arg.startsWith(QLatin1Char('/')) && knownSwitches().contains(arg.mid(1), Qt::CaseInsensitive);
            if (dash || slash) {
                const QString name = arg.mid(1);
                const auto is = [&name](const char* s) { return name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
                if (is("R")) {
                    pending = Pending::ParamR;
                } else if (is("nobeta")) {
                    FNoBeta = true;
                } else if (is("LVAppData")) {
                    pending = Pending::DataFolder;
                } else if (is("autorun")) {
                    pending = Pending::AutoRun;
                } else if (is("nosplash")) {
                    FNoSplash = true;
                    pending = Pending::None;
                } else if (is("skipbibles")) {
                    FLoadBibles = false;
                    pending = Pending::None;
                } else if (is("regtemp")) {
                    FRegTemp = true;
                    pending = Pending::None;
                } else if (is("?") || is("help")) {
                    FShowCmdLineHelp = true;
                    pending = Pending::None;
                } else {
                    // An unknown "-" switch is skipped and drops an open claim, so the argument
                    // after it counts as the start-up file name.
                    pending = Pending::None;
                }
                continue;
            }
            switch (pending) {
            case Pending::None: FStartUpFileName = arg; break;
            case Pending::ParamR: FParamRFileName = arg; break;
            case Pending::DataFolder: FFolder_LVAppDataParam = withTrailingSlash(arg); break;
            case Pending::AutoRun: FAutoRun = arg; break;
            }
            // A value switch claims one argument only.
            pending = Pending::None;
        }
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void SetCommandLine(const QStringList& argv)
{
    state().commandLine = argv;
}

QStringList CommandLine()
{
    return state().commandLine;
}

TLVGlobalSettings& GetGlobalSettings()
{
    // Parsed once: a SetCommandLine after this point has no effect on the object until
    // FinalizePlugInUtil has freed it.
    if (!state().globalSettings)
        state().globalSettings = std::make_unique<TLVGlobalSettings>();
    return *state().globalSettings;
}

// ---- Folders -----------------------------------------------------------------------------

ProductDataFolderInputs CurrentProductDataFolderInputs()
{
    ProductDataFolderInputs in;
    in.appDir = GetAppDataFolder() + QStringLiteral("Lyrivox/");
    in.exeDir = withTrailingSlash(GetExeFolder());
    in.exeDriveKind = GetDriveKind(in.exeDir);
    in.programFilesFolders = platform::programFilesFolders();
    // A folder that happens to bear the file's name does not count.
    in.fileExists = [](const QString& f) { return QFileInfo(f).isFile(); };
    return in;
}

// The first matching step decides. With the default version 10.0 the rule ends at the version test
// at the latest; the steps below it are reached only with inputs such as 5.1.
QString DecideProductDataFolder(const ProductDataFolderInputs& in)
{
    if (in.exeDriveKind == DRIVE_REMOVABLE || in.exeDriveKind == DRIVE_CDROM)
        return in.exeDir;
    if (in.windowsMajor > 6 || (in.windowsMajor == 6 && in.windowsMinor >= 0))
        return in.appDir;
    // An unset fileExists counts as "no such file"; calling an empty std::function would throw.
    if (in.fileExists && in.fileExists(in.exeDir + kIniFileName))
        return in.exeDir;
    if (in.fileExists && in.fileExists(in.appDir + kIniFileName))
        return in.appDir;
    // The entries end in "/", which keeps a sibling such as "/Program Files2/" from matching
    // "/Program Files/".
    for (const QString& programFiles : in.programFilesFolders)
        if (StartsTextAnsi(programFiles, in.exeDir))
            return in.appDir;
    return in.exeDir;
}

QString GetProductDataFolder()
{
    // Looked at before the cache, so a folder given on the command line wins over one decided
    // earlier.
    const QString& param = GetGlobalSettings().Folder_LVAppDataParam();
    if (!param.isEmpty())
        return param;
    if (state().dataFolderCache.isEmpty())
        state().dataFolderCache = DecideProductDataFolder(CurrentProductDataFolderInputs());
    return state().dataFolderCache;
}

QString GetProductLocalDataFolder()
{
    return GetLocalAppDataFolder() + QStringLiteral("Lyrivox/");
}

QString GetSongDir()
{
    return ExpandRelativePath(GetExeFolder(), ExpandPathPlaceholders(IniData().SngBaseDir));
}

QString ExpandPathPlaceholders(const QString& path)
{
    struct Row {
        const char* placeholder;
        QString (*folder)();
    };
    // Holds functions, not folders: a folder is looked up only once its placeholder matched, so
    // Dropbox's info.json is not read for other paths.
    static const Row rows[] = {
        {"%My Documents%", &GetMyDocumentsFolder},
        {"%My Pictures%", &GetMyPicturesFolder},
        {"%My Videos%", &GetMyVideosFolder},
        {"%InstallDrive%", &GetInstallDrive},
        {"%Profile%", &GetProfileFolder},
        {"%DropBox%", &GetDropboxFolder},
    };
    QString result = path;
    for (const Row& row : rows) {
        const QString placeholder = QLatin1String(row.placeholder);
        if (!StartsTextAnsi(placeholder, result))
            continue;
        // The path brings its own slash after the placeholder, hence the stripped folder:
        // "%Profile%/Songs" with "/home/x/" gives "/home/x/Songs", not a double slash.
        result.replace(placeholder, withoutTrailingSlash(row.folder()), Qt::CaseInsensitive);
    }
    return result;
}

QString GetInstallDrive()
{
    return platform::mountRootOfPath(GetExeFolder());
}

QString GetDropboxFolder()
{
    QString& cache = state().dropboxCache;
    // Only a folder that was found replaces the "?", so a failed search is repeated at the next
    // call.
    if (cache != QLatin1String("?"))
        return cache;
    // Where the client keeps info.json: the home platform's places under the local and the
    // roaming application-data folders, then the Linux client's own folder.
    const QStringList candidates = {
        GetLocalAppDataFolder() + QStringLiteral("Dropbox/info.json"),
        GetAppDataFolder() + QStringLiteral("Dropbox/info.json"),
        GetProfileFolder() + QStringLiteral(".dropbox/info.json"),
    };
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        try {
            const QString folder = dropboxFolderFromFile(candidate);
            if (!folder.isEmpty())
                cache = folder;
            // The first info.json that exists settles the answer, even when it names no folder;
            // later candidates serve only when the earlier files are absent.
            return folder;
        } catch (const std::exception& e) {
            // A file that cannot be used is reported and ends the search with an empty result, so
            // callers need not handle the exception.
            ReportException(e);
            return {};
        }
    }
    return {};
}

QString GetExeFolder()
{
    return GetExePath();
}

// ---- Start-up and shut-down --------------------------------------------------------------

void InitializePlugInUtil()
{
    IniData();
}

// References handed out by IniData and GetGlobalSettings dangle after this. The command line is
// kept, so a later first use parses the same arguments again.
void FinalizePlugInUtil()
{
    state().iniData.reset();
    state().globalSettings.reset();
    state().dataFolderCache.clear();
    state().dropboxCache = QStringLiteral("?");
}

// True means the message was handed to the queue, not that the product received it. Both checks
// come before Post, so a refused name leaves the queue untouched.
bool SendAddSong(const QString& FileName, TMailSlotQueue& Queue)
{
    // The shown name of a file whose name is not UTF-8 is not its name: the product would
    // look for another file.
    if (platform::FileNameNeedsRenaming(FileName))
        return false;
    const QByteArray message = BuildAddSongMessage(FileName);
    if (message.isEmpty())
        return false;
    Queue.Post(message);
    return true;
}

} // namespace tunelog
