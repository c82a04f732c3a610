// Settings files from outside: the INI reader, and every value it finds through the
// tolerant number parsers and the integer check.
#include "foundation/DUtil.h"
#include "foundation/IniFileReader.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniFileReader ini = IniFileReader::fromBytes(bytes);
    // Every section is named once, whatever the case of its repetitions.
    const QStringList names = ini.sectionNames();
    QSet<QString> folded;
    for (const QString& name : names)
        folded.insert(name.toCaseFolded());
    if (folded.size() != names.size())
        std::abort();
    (void)ini.firstUnreadableLine();
    const QString value = ini.readString(QStringLiteral("Directories"), QStringLiteral("FolienBaseDir"), QString());
    (void)ini.readString(QStringLiteral("General"), QStringLiteral("Language"), QString());
    double d = 0;
    float f = 0;
    (void)TryStrToFloatTolerant(value, d);
    (void)TryStrToFloatTolerant(value, f);
    (void)IsValidInteger(value);
    (void)ExpandRelativePath(QStringLiteral("/opt/tunelog/"), value);
    (void)SplitByChar(value, QLatin1Char(';'));
    return 0;
}
