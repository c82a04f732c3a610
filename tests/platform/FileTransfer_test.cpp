// Moving and copying a file into another folder without ever replacing a file there, on
// one file system and across two.
#include "platform/FileTransfer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;
using platform::TransferResult;

// GoogleTest finds PrintTo through the namespace of the argument's type. Qt can be built inside a
// namespace of its own, and these macros open it where there is one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tunelog::platform {
inline void PrintTo(TransferResult r, std::ostream* os)
{
    // Indexed by the enum's numeric value, so the names must stand in the order of TransferResult.
    // A new result needs its name at the same place, or the lookup prints the wrong one or reads
    // past the array.
    static const char* const names[] = {"Done", "TargetExists", "IsAFolder", "NotAPlainFile", "Stopped", "Failed"};
    *os << names[int(r)];
}
} // namespace tunelog::platform

namespace {

TEST(FileTransferTest, MoveAndCopyNeverReplaceAndKeepTheBytesAndMode)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.sng"), b = dir.filePath("b.sng");
    ASSERT_TRUE(test::writeFile(a, "alpha"));
    ASSERT_TRUE(test::writeFile(b, "beta"));
    // Leaves the file readable and writable by its owner alone, so the later comparison shows
    // whether the copy took over this mode.
    QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(dir.filePath("Sub"));
    ASSERT_TRUE(test::writeFile(dir.filePath("Sub/b.sng"), "taken"));

    QString error;
    // Moving and copying must both refuse the taken name, leaving the file there and the source
    // with their own bytes.
    EXPECT_EQ(platform::moveFileNoReplace(b, dir.filePath("Sub/b.sng"), &error), TransferResult::TargetExists);
    EXPECT_EQ(platform::copyFileNoReplace(b, dir.filePath("Sub/b.sng"), &error), TransferResult::TargetExists);
    EXPECT_EQ(test::readFile(dir.filePath("Sub/b.sng")), "taken");
    EXPECT_EQ(test::readFile(b), "beta");

    EXPECT_EQ(platform::copyFileNoReplace(a, dir.filePath("Sub/copy.sng")), TransferResult::Done);
    EXPECT_EQ(test::readFile(dir.filePath("Sub/copy.sng")), "alpha");
    // The mask leaves out the owner flags from 0x1000 upwards and compares those for user, group
    // and others. The source must still be in place here, so the move of it comes afterwards.
    EXPECT_EQ(QFileInfo(dir.filePath("Sub/copy.sng")).permissions() & 0x0FFF, QFileInfo(a).permissions() & 0x0FFF);
    EXPECT_EQ(platform::moveFileNoReplace(a, dir.filePath("Sub/a.sng")), TransferResult::Done);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(test::readFile(dir.filePath("Sub/a.sng")), "alpha");

    EXPECT_EQ(platform::moveFileNoReplace(dir.filePath("missing.sng"), dir.filePath("Sub/m.sng"), &error),
              TransferResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    // Files only: a folder stays where it is.
    QDir().mkpath(dir.filePath("Folder/inner"));
    EXPECT_EQ(platform::moveFileNoReplace(dir.filePath("Folder"), dir.filePath("Sub/Folder")), TransferResult::IsAFolder);
    EXPECT_EQ(platform::copyFileNoReplace(dir.filePath("Folder"), dir.filePath("Sub/Folder")), TransferResult::IsAFolder);
    EXPECT_TRUE(QFileInfo(dir.filePath("Folder/inner")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Sub/Folder")));
    // The second path does not exist yet; the question must be answerable for a target before it
    // is created.
    EXPECT_TRUE(platform::onSameFileSystem(dir.filePath("Sub/a.sng"), dir.filePath("Sub/not-yet.sng")));
}

TEST(FileTransferTest, AMoveAcrossFileSystemsMovesTheBytesAndRemovesTheSource)
{
    QTemporaryDir here;
    // Shared memory is usually a file system of its own, which makes a real move between devices
    // possible without special rights. Where it is missing or lies on the same device, the test is
    // skipped.
    QTemporaryDir there(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    if (!there.isValid() || platform::onSameFileSystem(here.path(), there.path()))
        GTEST_SKIP() << "no second file system (/dev/shm on another device) to move across";
    QByteArray bytes;
    // The running alphabet makes lost or swapped pieces visible, which a file of equal bytes would
    // hide.
    for (int i = 0; i < 200000; ++i)
        bytes += char('a' + i % 26);
    const QString source = here.filePath("big.sng");
    ASSERT_TRUE(test::writeFile(source, bytes));
    ASSERT_TRUE(test::writeFile(there.filePath("taken.sng"), "taken"));

    EXPECT_EQ(platform::moveFileNoReplace(source, there.filePath("taken.sng")), TransferResult::TargetExists);
    EXPECT_EQ(test::readFile(there.filePath("taken.sng")), "taken");
    EXPECT_TRUE(QFileInfo::exists(source));

    EXPECT_EQ(platform::moveFileNoReplace(source, there.filePath("big.sng")), TransferResult::Done);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(test::readFile(there.filePath("big.sng")), bytes);
}

// A folder, a named pipe and a device are refused for what they are, at once (a pipe is never
// opened: that would wait for a writer), whatever errno earlier calls left; nothing appears in
// the target folder and the source stays as it was. Across file systems too, where a move
// would have to copy.
TEST(FileTransferTest, WhatIsNoPlainFileIsRefusedAtOnceForWhatItIs)
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    ASSERT_TRUE(QDir().mkpath(here.filePath("Into")));
    ASSERT_TRUE(QDir().mkpath(here.filePath("Folder/inner")));
    ASSERT_TRUE(test::makeNotASongFile(here.filePath("pipe.sng"), "fifo"));
    // Without a second file system the test still runs, only with the local cases.
    const bool otherFileSystem = there.isValid() && !platform::onSameFileSystem(here.path(), there.path());
    if (otherFileSystem) {
        ASSERT_TRUE(test::makeNotASongFile(there.filePath("far-pipe.sng"), "fifo"));
        ASSERT_TRUE(QDir().mkpath(there.filePath("FarFolder")));
    }
    struct Case {
        const char* what;
        QString source;
        bool copy;
        TransferResult expected;
    };
    std::vector<Case> cases{
        {"a pipe copied", here.filePath("pipe.sng"), true, TransferResult::NotAPlainFile},
        {"a device copied", QStringLiteral("/dev/null"), true, TransferResult::NotAPlainFile},
        {"a folder copied", here.filePath("Folder"), true, TransferResult::IsAFolder},
        {"a folder moved", here.filePath("Folder"), false, TransferResult::IsAFolder},
    };
    if (otherFileSystem) {
        cases.push_back({"a pipe from another file system copied", there.filePath("far-pipe.sng"), true,
                         TransferResult::NotAPlainFile});
        cases.push_back({"a pipe moved across file systems", there.filePath("far-pipe.sng"), false,
                         TransferResult::NotAPlainFile});
        cases.push_back({"a folder moved across file systems", there.filePath("FarFolder"), false,
                         TransferResult::IsAFolder});
    }
    for (const Case& c : cases) {
        // A reader stuck in a blocking open of a pipe is set free once the time bound has
        // passed (and then fails it) instead of hanging the test.
        const auto rescue = std::make_unique<test::FifoRescue>(c.source);
        // The target has the source's name in an empty folder, so a refusal cannot be due to a
        // taken name.
        const QString target = here.filePath("Into/") + QFileInfo(c.source).fileName();
        // A marker text: these refusals are told by the result alone and must not write to the
        // error string.
        QString error = QStringLiteral("untouched");
        // Code that consulted errno without a failed call of its own would take this value for the
        // cause and give a different result.
        errno = EAGAIN; // left over from some earlier call
        QElapsedTimer took;
        took.start();
        const TransferResult result = c.copy ? platform::copyFileNoReplace(c.source, target, &error)
                                             : platform::moveFileNoReplace(c.source, target, &error);
        // The bound also catches a call that blocked on a pipe and came back only because the
        // rescue let it go.
        EXPECT_LT(took.elapsed(), 1000) << c.what;
        EXPECT_EQ(result, c.expected) << c.what << ": " << error.toStdString();
        EXPECT_EQ(error, QStringLiteral("untouched")) << c.what;
        // exists() follows links and is false for one that leads nowhere, so a link left in the
        // target folder is asked for separately.
        EXPECT_FALSE(QFileInfo::exists(target) || QFileInfo(target).isSymLink()) << c.what;
        EXPECT_TRUE(QFileInfo::exists(c.source)) << c.what;
    }
    EXPECT_TRUE(test::isNotASongFile(here.filePath("pipe.sng"), "fifo"));
    EXPECT_TRUE(QFileInfo(here.filePath("Folder/inner")).isDir());
}

// A copy reports every piece it has written; stopped through its report, it leaves no part of
// the file behind, and a move across file systems stopped so keeps its source.
TEST(FileTransferTest, AStoppedCopyLeavesNothingBehindAndAMoveKeepsItsSource)
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    // Five MiB and 123 bytes, 5243003 in all, so the size is not a round multiple of a block and
    // the last piece is likely to be a short one.
    const qint64 size = 5 * (qint64(1) << 20) + 123;
    const QString source = here.filePath("big.bin");
    ASSERT_TRUE(test::writeSparseFile(source, "head", size));
    std::vector<qint64> reported;
    const auto record = [&](qint64 copied, qint64 total) {
        EXPECT_EQ(total, size);
        reported.push_back(copied);
        // True lets the copy go on; false from such a report stops it.
        return true;
    };
    ASSERT_EQ(platform::copyFileNoReplace(source, here.filePath("copy.bin"), nullptr, record), TransferResult::Done);
    EXPECT_EQ(QFileInfo(here.filePath("copy.bin")).size(), size);
    // The stop further down comes at the second report, so a copy of this size has to make at
    // least two.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), size);

    int pieces = 0;
    // The first report counts to 1 and returns true, the second counts to 2 and returns false. A
    // final count of 2 therefore also shows that nothing was reported after the stop.
    const auto stopAfterTwo = [&](qint64, qint64) { return ++pieces < 2; };
    EXPECT_EQ(platform::copyFileNoReplace(source, here.filePath("stopped.bin"), nullptr, stopAfterTwo),
              TransferResult::Stopped);
    EXPECT_EQ(pieces, 2);
    EXPECT_FALSE(QFileInfo::exists(here.filePath("stopped.bin")));

    if (!there.isValid() || platform::onSameFileSystem(here.path(), there.path()))
        GTEST_SKIP() << "no second file system (/dev/shm on another device) to move across";
    // The lambda holds the counter by reference. Left at 2, it would stop the move at its first
    // report instead of its second.
    pieces = 0;
    EXPECT_EQ(platform::moveFileNoReplace(source, there.filePath("big.bin"), nullptr, stopAfterTwo), TransferResult::Stopped);
    EXPECT_FALSE(QFileInfo::exists(there.filePath("big.bin")));
    EXPECT_EQ(QFileInfo(source).size(), size);
    // Hidden entries are listed too, so a partial file under a dotted name would be found as well.
    EXPECT_EQ(QDir(there.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// Takes the place of unlink with the same signature and fails the same way, returning -1 with
// errno set, so the removal fails even when the tests run with full rights.
int refuseRemoval(const char*)
{
    errno = EACCES;
    return -1;
}

TEST(FileTransferTest, TheLinkMoveKeepsOneCopyWhenTheSourceCannotBeRemoved)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("a.sng"), target = dir.filePath("moved.sng");
    ASSERT_TRUE(test::writeFile(source, "alpha"));
    // Starts at a value that is neither success nor an errno, so the 0 below proves that
    // moveByLink wrote it: the link was made, and only the removal failed.
    int linkError = -1;
    QString error;

    // The source stays: the new name goes again and the move is reported as failed.
    EXPECT_EQ(platform::detail::moveByLink(QFile::encodeName(source), QFile::encodeName(target), &error, &refuseRemoval,
                                           &linkError),
              TransferResult::Failed);
    EXPECT_EQ(linkError, 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readFile(source), "alpha");
    EXPECT_FALSE(QFileInfo::exists(target));

    // A taken name is reported as such; a free one moves.
    ASSERT_TRUE(test::writeFile(dir.filePath("taken.sng"), "taken"));
    EXPECT_EQ(platform::detail::moveByLink(QFile::encodeName(source), QFile::encodeName(dir.filePath("taken.sng")),
                                           &error, &::unlink, &linkError),
              TransferResult::TargetExists);
    // The link could not replace the existing file, so its content is unchanged; the source is
    // still there for the successful move that follows.
    EXPECT_EQ(test::readFile(dir.filePath("taken.sng")), "taken");
    EXPECT_EQ(platform::detail::moveByLink(QFile::encodeName(source), QFile::encodeName(target), &error, &::unlink,
                                           &linkError),
              TransferResult::Done);
    // With the real unlink the old name is gone and the bytes are found under the new one alone.
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(test::readFile(target), "alpha");
}

} // namespace
