// Response header blocks as a server sends them: split into lines, then parsed for the
// content type, charset, Content-Disposition file name and Content-Length.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "foundation/QKInternet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> lines;
    for (QByteArray line : block.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    const tunelog::qkinternet::ParsedHeaders parsed = tunelog::qkinternet::ParseResponseHeaders(lines);
    if (parsed.contentLength < 0 || parsed.lines.size() != lines.size())
        __builtin_trap();
    if (!lines.isEmpty()) {
        QString type, charset;
        tunelog::qkinternet::ParseContentType(parsed.lines.last(), type, charset);
    }
    (void)tunelog::URLDecode(QString::fromLatin1(block));
    return 0;
}
