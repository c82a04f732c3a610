// Error answers of the CCLI services: the first byte picks the status and the content type
// (form text, XML with and without the UTF-8 label, JSON, other), the rest is the body. Reading
// may fail only with the program's own exceptions.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "songselect/SongSelectErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kTypes[] = {"application/octet-stream", "application/xml", "application/xml",
                                         "application/json", "text/html"};
    tunelog::TErrorAnswer answer;
    answer.status = data[0] & 0x80 ? 401 : 300 + data[0] % 300;
    answer.contentType = QString::fromLatin1(kTypes[data[0] % 5]);
    answer.charset = (data[0] % 5) == 2 ? QStringLiteral("utf-8") : QString();
    answer.headers = {QStringLiteral("HTTP/1.1 400 X")};
    if (data[0] & 0x40)
        answer.headers.append(QStringLiteral("WWW-Authenticate: Bearer"));
    answer.body = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        tunelog::RaiseResponseError(answer);
    } catch (const tunelog::Exception& e) {
        if (e.message().isEmpty() && answer.status != 401)
            __builtin_trap();
        return 0;
    }
    __builtin_trap(); // it must always raise
}
