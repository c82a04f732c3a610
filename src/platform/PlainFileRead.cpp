/*
 * Reads a file into the caller's buffer under a size limit, checking the opened descriptor rather
 * than the name, so the file examined is the file read. The size reported at opening only sets the
 * first buffer size and an early TooLarge; the bytes actually read decide the rest.
 */
#include "platform/PlainFileRead.h"

#include "platform/FileNameBytes.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog::platform {

namespace {

// Non-blocking: a named pipe opens at once (and is then refused as no regular file).
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

} // namespace

PlainFileRead readPlainFileAt(int folderFd, const char* name, QByteArray& bytes, qint64 limit, qint64 headBytes)
{
    PlainFileRead r;
    bytes.resize(0);
    const int fd = ::openat(folderFd, name, kOpenFlags);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.result = PlainFileResult::NotAPlainFile;
        return r;
    }
    r.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    headBytes = std::min(headBytes, limit);
    // A file already too large is read only for its head; with headBytes 0 the loop below does not
    // run at all.
    bool tooLarge = st.st_size > limit;
    // One byte beyond the limit tells a file that grew past it while it was read.
    const qint64 want = tooLarge ? headBytes : limit + 1;
    // The extra byte lets the end of the file show without growing the buffer: size 40 and limit
    // 100 give want 101 and capacity 41. A file that reports size 0 but has contents starts at 1
    // and doubles up to want.
    qsizetype capacity = qsizetype(std::min<qint64>(want, qint64(st.st_size) + 1));
    bytes.resize(capacity);
    qsizetype have = 0;
    int err = 0;
    while (have < want) {
        if (have == capacity) {
            capacity = qsizetype(std::min<qint64>(want, qint64(capacity) * 2));
            bytes.resize(capacity);
        }
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(capacity - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    // Bytes read before the error are discarded, so a failure never hands over part of a file.
    if (err != 0) {
        bytes.resize(0);
        r.error = err;
        return r;
    }
    if (!tooLarge && have > limit) {
        tooLarge = true;
        have = qsizetype(std::min<qint64>(have, headBytes));
    }
    bytes.resize(have);
    r.result = tooLarge ? PlainFileResult::TooLarge : PlainFileResult::Read;
    return r;
}

PlainFileRead readPlainFile(const QString& path, QByteArray& bytes, qint64 limit, qint64 headBytes)
{
    // The encoded name is a temporary that lives until the call returns, so its pointer stays
    // valid throughout.
    return readPlainFileAt(AT_FDCWD, EncodeFileName(path).constData(), bytes, limit, headBytes);
}

} // namespace tunelog::platform
