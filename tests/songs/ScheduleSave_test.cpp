// The schedule is saved through a temporary file and a rename like every file the program
// writes (tests/app/SafeWrites_test.cpp holds the others): a schedule the user may not
// write is refused, although the folder would let the rename replace it.
#include "app/TunelogTexts.h"
#include "foundation/Exceptions.h"
#include "songs/AblaufPlan.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;

TEST(ScheduleSave, AScheduleTheUserMayNotWriteIsRefusedAndKept)
{
    installLanguage(QStringLiteral("English"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString path = dir.filePath(QStringLiteral("Autosave.col"));
    const QByteArray native = QFile::encodeName(path);
    struct Case {
        const char* name;
        mode_t mode;
        bool anotherUsersFile; // owned by another user, written as "nobody"
    };
    const Case cases[] = {
        {"marked read-only (0444)", 0444, false},
        {"another user's file (0644)", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUsersFile && ::geteuid() != 0)
            continue; // nobody else to be
        QFile::remove(path);
        TAblaufPlan().SaveToFile(path);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        if (c.anotherUsersFile) {
            ASSERT_EQ(::chown(native.constData(), 4242, 4242), 0);
        }
        const QByteArray before = test::readFile(path);
        struct stat was {};
        ASSERT_EQ(::stat(native.constData(), &was), 0);
        QString message;
        if (c.anotherUsersFile) {
            setfsgid(65534);
            setfsuid(65534);
        }
        try {
            TAblaufPlan().SaveToFile(path);
        } catch (const EFileError& e) {
            message = e.message();
        }
        if (c.anotherUsersFile) {
            setfsuid(0);
            setfsgid(0);
        }
        EXPECT_TRUE(message.contains(path)) << "refused: " << message.toStdString();
        struct stat now {};
        ASSERT_EQ(::stat(native.constData(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino) << "the schedule was replaced";
        EXPECT_EQ(now.st_uid, was.st_uid);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.$$$")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        ::chmod(native.constData(), 0644);
    }
}
