#include "songs/CreateSngUnit.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "songs/SongHeaderValue.h"
#include "songs/SongFileRead.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <limits>

namespace tunelog {
namespace {

const QString kSeparator = QStringLiteral("---");

QString tagName(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

// A text that IsValidInteger accepts, as a 32-bit value (ERangeError outside that range).
qint32 toInt32Checked(const QString& s)
{
    bool ok = false;
    qint64 v = 0;
    if (s.startsWith(u'$'))
        v = qint64(s.mid(1).toULongLong(&ok, 16));
    else
        v = s.toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Range check error: \"%1\"").arg(s));
    return qint32(v);
}

QStringList partCaptionWords()
{
    return {
        QStringLiteral("Pre-Chorus"), QStringLiteral("Pre-Refrain"), QStringLiteral("Pre-Bridge"),
        QStringLiteral("Pre-Coda"),
        QStringLiteral("Refrain"), QStringLiteral("Chorus"), TextById("IDS_SongPartChorus", "Chorus"),
        QStringLiteral("Vers"), QStringLiteral("Verse"), QStringLiteral("Strophe"),
        TextById("IDS_SongPartVerse", "Verse"),
        QStringLiteral("Intro"), QStringLiteral("Coda"), QStringLiteral("Ending"),
        TextById("IDS_SongPartIntro", "Intro"), TextById("IDS_SongPartCoda", "Coda"),
        TextById("IDS_SongPartEnding", "Ending"),
        QStringLiteral("Bridge"), QStringLiteral("Interlude"), QStringLiteral("Zwischenspiel"),
        QStringLiteral("Misc"), QStringLiteral("Andere"), TextById("IDS_SongPartBridge", "Bridge"),
        TextById("IDS_SongPartInterlude", "Interlude"),
        QStringLiteral("Part"), QStringLiteral("Teil"),
        QStringLiteral("Hidden"), QStringLiteral("Invisible"), QStringLiteral("Comment"),
        QStringLiteral("Unbenannt"), QStringLiteral("Untitled"), QStringLiteral("Unbekannt"),
        QStringLiteral("Unknown"), QStringLiteral("Dummy"),
    };
}

// A ChordPro directive line "{name: value}": the name (not trimmed) and the value up to the
// first "}" (trimmed). False when the line is no directive.
bool readDirective(const QString& line, QString& name, QString& value)
{
    if (!line.startsWith(u'{') || !line.endsWith(u'}'))
        return false;
    const QString rest = line.mid(1);
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0) {
        name = rest;
        value.clear();
        return true;
    }
    name = rest.left(colon);
    QString after = rest.mid(colon + 1);
    const qsizetype brace = after.indexOf(u'}');
    if (brace >= 0)
        after.truncate(brace);
    value = TrimBlanks(after);
    return true;
}

} // namespace

TSimpleSNG::TSimpleSNG() : FSeparatorLine(QStringLiteral("---")) {}
TSimpleSNG::~TSimpleSNG() = default;

// ---------------------------------------------------------------- reading and writing

void TSimpleSNG::LoadFromFile(const QString& absoluteFileName)
{
    // Never blocking, a regular file only, within the size of any song (songs/SongFileRead.h).
    QByteArray bytes = ReadSongFileChecked(absoluteFileName);
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    LoadFromStream(file, absoluteFileName);
}

bool IsSongSeparatorLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].unicode() <= 0x20)
        ++i;
    return line.sliced(i).startsWith(u"---");
}

void TSimpleSNG::LoadFromStream(QIODevice& stream, const QString& fileName)
{
    FTags.clear();
    FText.clear();
    FSeparatorLine = kSeparator;
    const QByteArray bytes = stream.readAll();
    // Bytes that break their UTF-8 mark are never read as another encoding (and so never
    // saved in one).
    CheckSongFileDecodable(fileName, bytes);
    const QStringList lines = SplitTextFileLines(platform::decodeText(bytes));
    bool separatorSeen = false;
    for (const QString& raw : lines) {
        const QString line = TrimRightBlanks(raw);
        if (separatorSeen) {
            FText.append(line);
        } else if (IsSongSeparatorLine(line)) {
            separatorSeen = true;
            FSeparatorLine = raw; // written back as it stands
        } else {
            FTags.append(line);
        }
    }
    // A newer format version takes the place of a format error.
    if (Version() > 3)
        throw ESngFileVersionError(
            TextById("IDS_SngFileVersion", "You need a newer Version of Lyrivox to open the file \"%1\".")
                .arg(fileName));
    if (!separatorSeen)
        throw ESngFileFormatError(TextById("IDS_SngFileFormat", "Invalid SNG File \"%1\".").arg(fileName));
}

bool TSimpleSNG::SaveToFile(const QString& absoluteFileName)
{
    QStringList lines = FTags;
    bool hasChords = false;
    for (const QString& line : FTags)
        if (tagName(line).compare(QLatin1String("#Chords"), Qt::CaseInsensitive) == 0) {
            hasChords = true;
            break;
        }
    if (!hasChords)
        lines.append(QStringLiteral("#Chords=") + FChords.SaveToMime());
    lines.append(FSeparatorLine);
    lines.append(FText);

    // A symbolic link counts as its target; the target is replaced and the link stays.
    const QString target = platform::resolveSymlinks(absoluteFileName);
    if (QFileInfo::exists(target) && !OverwriteQuestion(absoluteFileName))
        return false;

    QByteArray data("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    const QString temp = platform::ownTemporaryPath(target);
    QString error;
    if (!platform::writeFileAtomically(target, data, temp, &error))
        throw EFileError(error);
    return true;
}

bool TSimpleSNG::OverwriteQuestion(const QString&)
{
    return true;
}

void TSimpleSNG::AssignTo(QStringList& dest) const
{
    dest = FTags;
    dest.append(kSeparator);
    dest.append(FText);
}

// ---------------------------------------------------------------- tags

int TSimpleSNG::tagIndex(const QString& name) const
{
    for (int i = 0; i < FTags.size(); ++i) {
        const QString& line = FTags[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TSimpleSNG::GetTag(const QString& name) const
{
    const int i = tagIndex(name);
    if (i < 0)
        return {};
    const QString& line = FTags[i];
    return line.mid(line.indexOf(u'=') + 1);
}

void TSimpleSNG::SetTag(const QString& name, const QString& value)
{
    // One value, one header line: a line break would start a line of its own (a separator,
    // song text) when the song is saved. The value the line already holds may be set again.
    if (HoldsLineBreak(value) && GetTag(name) != value)
        throw LineBreakRefused(name);
    putTag(name, value);
}

void TSimpleSNG::putTag(const QString& name, const QString& value)
{
    const int i = tagIndex(name);
    if (value.isEmpty()) {
        if (i >= 0)
            FTags.removeAt(i);
    } else if (i >= 0) {
        FTags[i] = name + u'=' + value;
    } else {
        FTags.append(name + u'=' + value);
    }
}

QString TSimpleSNG::Title()
{
    QString v = GetTag(QStringLiteral("#Title"));
    if (v.isEmpty()) {
        // Moved as the file holds it (no new value is set).
        v = GetTag(QStringLiteral("#Titel"));
        putTag(QStringLiteral("#Titel"), QString());
        putTag(QStringLiteral("#Title"), v);
    }
    return v;
}

qint32 TSimpleSNG::integerTag(const QString& name, qint32 fallback) const
{
    const QString v = GetTag(name);
    return IsValidInteger(v) ? toInt32Checked(v) : fallback;
}

qint32 TSimpleSNG::Tempo() const
{
    return integerTag(QStringLiteral("#Tempo"), 0);
}

void TSimpleSNG::SetTempo(qint32 v)
{
    SetTag(QStringLiteral("#Tempo"), v == 0 ? QString() : QString::number(v));
}

qint32 TSimpleSNG::LangCount() const
{
    return integerTag(QStringLiteral("#LangCount"), 1);
}

void TSimpleSNG::SetLangCount(qint32 v)
{
    SetTag(QStringLiteral("#LangCount"), v == 0 ? QString() : QString::number(v));
}

qint32 TSimpleSNG::Version() const
{
    return integerTag(QStringLiteral("#Version"), 0);
}

void TSimpleSNG::SetVersion(qint32 v)
{
    SetTag(QStringLiteral("#Version"), QString::number(v));
}

void TSimpleSNG::SetKey(const QString& value)
{
    enum class Mode { Undecided, Major, Minor };
    Mode mode = Mode::Undecided;
    QString accidental;
    if (value.contains(QLatin1String("dur"), Qt::CaseInsensitive))
        mode = Mode::Major;
    if (value.contains(QLatin1String("moll"), Qt::CaseInsensitive))
        mode = Mode::Minor;
    if (value.contains(QLatin1String("is"), Qt::CaseInsensitive))
        accidental = QStringLiteral("#");
    if (value.contains(QLatin1String("es"), Qt::CaseInsensitive))
        accidental = QStringLiteral("b");

    QString v = value;
    qsizetype cut = v.indexOf(u'-');
    if (cut >= 0)
        v.truncate(cut);
    cut = v.indexOf(u' ');
    if (cut >= 0)
        v.truncate(cut);
    if (v.isEmpty()) {
        // Nothing left to name a key: remove the tag rather than write a broken one.
        SetTag(QStringLiteral("#Key"), QString());
        return;
    }

    for (qsizetype i = 1; i <= 2 && i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u'#' || c == u'b')
            accidental = QString(c);
        else if ((c == u'm' || c == u'M') && mode == Mode::Undecided)
            mode = Mode::Minor;
    }
    if (mode == Mode::Undecided)
        mode = v[0].isUpper() ? Mode::Major : Mode::Minor;

    QChar root = v[0].toUpper();
    if (root == u'H')
        root = u'B';
    QString key(root);
    key += accidental;
    if (mode == Mode::Minor)
        key += u'm';
    SetTag(QStringLiteral("#Key"), key);
}

// ---------------------------------------------------------------- ChordPro import

void TSimpleSNG::LoadFromStreamChordPro(QIODevice& stream)
{
    FTags.clear();
    FText.clear();
    FSeparatorLine = kSeparator;
    TChordList work;
    const QStringList lines = SplitTextFileLines(platform::decodeText(stream.readAll()));
    bool header = true;
    for (const QString& raw : lines) {
        SetLangCount(1);
        const QString line = PrecomposeString(raw);
        if (line.startsWith(u'#'))
            continue;
        QString name, value;
        if (header) {
            if (line.isEmpty()) {
                header = false;
                continue;
            }
            if (!readDirective(TrimBlanks(line), name, value))
                continue;
            const auto is = [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
            if (is("title") || is("t"))
                SetTitle(value);
            else if (is("artist"))
                SetAuthor(value);
            else if (is("subtitle"))
                SetTranslation(value);
            else if (is("key"))
                SetKey(value);
            else if (is("tempo"))
                SetTempo(IsValidInteger(value) ? toInt32Checked(value) : 0);
            else if (is("time"))
                SetTime(value);
            else if (is("ccli"))
                SetCCLI(value);
            else if (is("copyright"))
                SetCopyright(value);
            else if (is("composer"))
                SetMusik(value);
        } else if (readDirective(line, name, value)) {
            if (name.compare(QLatin1String("comment"), Qt::CaseInsensitive) == 0) {
                value.replace(QLatin1String("Pre - Chorus"), QLatin1String("Pre-Chorus"), Qt::CaseInsensitive);
                value.replace(QLatin1String("Schluss"), QLatin1String("Ending"), Qt::CaseInsensitive);
                if (IsSongPartCaption(value))
                    FText.append(value);
            }
        } else if (line.isEmpty()) {
            FText.append(kSeparator);
        } else {
            QString body = line;
            body.remove(QLatin1String("{line_wrap}"), Qt::CaseInsensitive);
            ParseChordProLine(body, work);
        }
    }
    if (work.Count() > 0)
        FChords.LoadFromMime(work.SaveToMime());
    SetLangCount(1);
}

void TSimpleSNG::ParseChordProLine(const QString& line, TChordList& chords)
{
    QString text, chord;
    bool inChord = false;
    bool chordSeen = false;
    const qint32 lineIndex = qint32(FText.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'[') {
            chord.clear();
            inChord = true;
        } else if (c == u']') {
            inChord = false;
            if (!chordSeen && text.isEmpty() && i + 1 < line.size() && line[i + 1] == u' ') {
                chords.Add(-1, lineIndex, false, chord);
                ++i; // the blank after a leading chord belongs to no syllable
            } else {
                chords.Add(qint32(text.size()), lineIndex, false, chord);
            }
            chordSeen = true;
        } else if (inChord) {
            chord += c;
        } else {
            text += c;
        }
    }
    FText.append(TrimRightBlanks(text));
}

// ---------------------------------------------------------------- chord lines

void TSimpleSNG::FormatChords()
{
    for (qsizetype i = 0; i < FText.size(); ++i) {
        if (FText[i].startsWith(QLatin1String("$$CHORDS="), Qt::CaseInsensitive)) {
            const QString rest = FText[i].mid(9);
            FText.removeAt(i);
            // The chords belong to the line below, which has just moved up into index i
            // (also for a chord line at the very top: its chords go to line 0).
            ParseChordLine(rest, qint32(i));
        }
    }
}

void TSimpleSNG::ParseChordLine(const QString& text, qint32 line)
{
    qint32 column = 0;
    QString token;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t' || c == u' ' || c == QChar(0x00A0)) {
            if (!token.isEmpty())
                AddChordToken(column, token, line);
            column = qint32(i + 1);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.isEmpty())
        AddChordToken(column, token, line);
}

void TSimpleSNG::AddChordToken(qint32 column, const QString& token, qint32 line)
{
    if (token.isEmpty())
        throw EAssertionFailed(QStringLiteral("Cannot add an empty chord."));
    QString joined;
    for (const QString& part : token.split(u'/')) {
        const QString n = NormalizeChordToken(part);
        if (joined.isEmpty())
            joined = n;
        else
            joined += u'/' + n;
    }
    FChords.Add(column, line, false, joined);
}

QString TSimpleSNG::NormalizeChordToken(const QString& token)
{
    QString s = token;
    s.replace(u'H', u'B');
    s.replace(u'h', u'B');
    if (!s.isEmpty() && s[0] >= u'a' && s[0] <= u'h') {
        s[0] = s[0].toUpper();
        s.insert(1, u'm');
    }
    qsizetype pos = s.indexOf(QLatin1String("is"));
    if (pos >= 1) {
        s.remove(pos, 2);
        s.insert(1, u'#');
    }
    pos = s.indexOf(QLatin1String("es"));
    if (pos >= 1) {
        s.remove(pos, 2);
        s.insert(1, u'<');
    }
    s.replace(QLatin1String("maj"), QLatin1String("M"), Qt::CaseInsensitive);
    return s;
}

// ---------------------------------------------------------------- text clean-up

namespace {
bool isBlankLine(const QString& line)
{
    return TrimBlanks(line).isEmpty();
}

void dropOuterBlankLines(QStringList& text)
{
    while (!text.isEmpty() && isBlankLine(text.first()))
        text.removeFirst();
    while (!text.isEmpty() && isBlankLine(text.last()))
        text.removeLast();
}
} // namespace

void TSimpleSNG::FormatText()
{
    dropOuterBlankLines(FText);
    for (QString& line : FText) {
        line = TrimRightBlanks(line);
        if (TrimBlanks(line).isEmpty())
            line = kSeparator;
    }
    for (qsizetype i = FText.size() - 1; i >= 1; --i)
        if (FText[i] == kSeparator && FText[i - 1] == kSeparator)
            FText.removeAt(i);
}

void TSimpleSNG::FormatTextBrackets()
{
    dropOuterBlankLines(FText);
    for (QString& line : FText) {
        line = TrimBlanks(line);
        if (line.size() > 2 && line.startsWith(u'[') && line.endsWith(u']'))
            line = kSeparator;
    }
    if (!FText.isEmpty() && FText.first() == kSeparator)
        FText.removeFirst();
}

bool TSimpleSNG::IsSongPartCaption(const QString& line)
{
    if (line.isEmpty() || line.startsWith(QLatin1String("$$M="), Qt::CaseInsensitive))
        return false;
    if (line.count(u' ') > 1)
        return false;
    const qsizetype blank = line.indexOf(u' ');
    const QString first = blank < 0 ? line : line.left(blank);
    if (blank >= 0) {
        const QString second = line.mid(blank + 1);
        const bool lettered = first.compare(QLatin1String("Part"), Qt::CaseInsensitive) == 0
                              || first.compare(QLatin1String("Teil"), Qt::CaseInsensitive) == 0;
        if (lettered && !second.isEmpty() && second[0] >= u'A' && second[0] <= u'Z')
            return true;
        const QString number = TrimBlanks(second);
        if (!number.isEmpty() && !IsValidInteger(number))
            return false;
    }
    for (const QString& word : partCaptionWords())
        if (first.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- saving into a folder

void TSimpleSNG::SaveToDir(const QString& path)
{
    QString dir = path;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    if (!QDir().mkpath(dir))
        throw EFileError(TextById("IDS_FolderCannotCreate", "Cannot create folder \"%1\".").arg(dir));

    QString name = Title();
    if (FText.isEmpty())
        return;
    if (name.isEmpty())
        name = FText.first();

    static const QString kUmlauts = QStringLiteral(u"\u00C4\u00D6\u00DC\u00DF\u00E4\u00F6\u00FC");
    QString clean;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u' ' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || kUmlauts.contains(c))
            clean += c;
    }
    clean.truncate(50);
    if (clean.isEmpty())
        clean = QStringLiteral("Unbenannt ") + QString::number(QRandomGenerator::global()->bounded(999999));
    SaveToFile(dir + clean + QStringLiteral(".sng"));
}

void TSimpleSNG::Clear()
{
    FText.clear();
    FTags.clear();
    FSeparatorLine = kSeparator;
    FChords.Clear();
}

} // namespace tunelog
