// Moving and copying a file into another folder without ever replacing a file there, on
// one file system and across two.
#include "platform/FileTransfer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;
using platform::TransferResult;

namespace {

TEST(FileTransferTest, MoveAndCopyNeverReplaceAndKeepTheBytesAndMode)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.sng"), b = dir.filePath("b.sng");
    ASSERT_TRUE(test::writeFile(a, "alpha"));
    ASSERT_TRUE(test::writeFile(b, "beta"));
    QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(dir.filePath("Sub"));
    ASSERT_TRUE(test::writeFile(dir.filePath("Sub/b.sng"), "taken"));

    QString error;
    EXPECT_EQ(platform::moveFileNoReplace(b, dir.filePath("Sub/b.sng"), &error), TransferResult::TargetExists);
    EXPECT_EQ(platform::copyFileNoReplace(b, dir.filePath("Sub/b.sng"), &error), TransferResult::TargetExists);
    EXPECT_EQ(test::readFile(dir.filePath("Sub/b.sng")), "taken");
    EXPECT_EQ(test::readFile(b), "beta");

    EXPECT_EQ(platform::copyFileNoReplace(a, dir.filePath("Sub/copy.sng")), TransferResult::Done);
    EXPECT_EQ(test::readFile(dir.filePath("Sub/copy.sng")), "alpha");
    EXPECT_EQ(QFileInfo(dir.filePath("Sub/copy.sng")).permissions() & 0x0FFF, QFileInfo(a).permissions() & 0x0FFF);
    EXPECT_EQ(platform::moveFileNoReplace(a, dir.filePath("Sub/a.sng")), TransferResult::Done);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(test::readFile(dir.filePath("Sub/a.sng")), "alpha");

    EXPECT_EQ(platform::moveFileNoReplace(dir.filePath("missing.sng"), dir.filePath("Sub/m.sng"), &error),
              TransferResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    // Files only: a folder stays where it is.
    QDir().mkpath(dir.filePath("Folder/inner"));
    EXPECT_EQ(platform::moveFileNoReplace(dir.filePath("Folder"), dir.filePath("Sub/Folder")), TransferResult::Failed);
    EXPECT_EQ(platform::copyFileNoReplace(dir.filePath("Folder"), dir.filePath("Sub/Folder")), TransferResult::Failed);
    EXPECT_TRUE(QFileInfo(dir.filePath("Folder/inner")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Sub/Folder")));
    EXPECT_TRUE(platform::onSameFileSystem(dir.filePath("Sub/a.sng"), dir.filePath("Sub/not-yet.sng")));
}

TEST(FileTransferTest, AMoveAcrossFileSystemsMovesTheBytesAndRemovesTheSource)
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    if (!there.isValid() || platform::onSameFileSystem(here.path(), there.path()))
        GTEST_SKIP() << "no second file system (/dev/shm on another device) to move across";
    QByteArray bytes;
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
    EXPECT_EQ(test::readFile(dir.filePath("taken.sng")), "taken");
    EXPECT_EQ(platform::detail::moveByLink(QFile::encodeName(source), QFile::encodeName(target), &error, &::unlink,
                                           &linkError),
              TransferResult::Done);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(test::readFile(target), "alpha");
}

} // namespace
