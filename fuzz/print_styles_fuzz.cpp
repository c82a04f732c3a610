// Print style files from disk: every sheet the reader accepts is written again and must read
// back the same; anything else must fail with the reader's own exception.
#include "app/report/GridReportLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TGridReportStyleSheet> sheets;
    try {
        sheets = StyleSheetsFromIni(bytes, QStringLiteral("fuzz.ini"));
    } catch (const EReadError&) {
        return 0;
    }
    (void)ChooseStyleSheet(sheets, QStringLiteral("Standard"));
    const QList<TGridReportStyleSheet> again = StyleSheetsFromIni(StyleSheetsToIni(sheets), QStringLiteral("again.ini"));
    // What was read is written whole: the same sheets with the same styles come back.
    if (again.size() != sheets.size())
        std::abort();
    for (qsizetype i = 0; i < sheets.size(); ++i)
        for (int k = 0; k < ReportStyleKindCount; ++k)
            if (!(again[i].styles[k] == sheets[i].styles[k]))
                std::abort();
    return 0;
}
