#include "platform/gui/ProgramModule.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog::platform;

// The places are fixed by the executable's folder: the environment adds none.
TEST(ProgramModule, LooksOnlyBesideTheExecutable)
{
    const QDir exe(QCoreApplication::applicationDirPath());
    EXPECT_EQ(ProgramModuleFolders(),
              (QStringList{exe.absolutePath(), QDir::cleanPath(exe.absoluteFilePath(QStringLiteral(".."))),
                           QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../lib/tunelog")))}));

    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString name = QStringLiteral("tunelog_test_module_%1.so").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(tunelog::test::writeFile(elsewhere.filePath(name), "not a library"));
    const QByteArray savedPath = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(elsewhere.path()));
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(elsewhere.path()));
    EXPECT_EQ(FindProgramModule(name), QString());
    QString error;
    EXPECT_EQ(ResolveProgramModule(name, "entry", &error), nullptr);
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
    qputenv("LD_LIBRARY_PATH", savedPath);
    qunsetenv("QT_PLUGIN_PATH");
}

// A file of the module's name that is no library, beside the executable: found, refused with
// the loader's reason, and the answer stays the same without trying again.
TEST(ProgramModule, AFileThatDoesNotLoadGivesNoEntryAndAReason)
{
    const QString name = QStringLiteral("tunelog_test_broken_%1.so").arg(QCoreApplication::applicationPid());
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    ASSERT_TRUE(tunelog::test::writeFile(path, "not a library"));
    EXPECT_EQ(FindProgramModule(name), path);
    QString error;
    EXPECT_EQ(ResolveProgramModule(name, "entry", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    QFile::remove(path);
    QString again;
    EXPECT_EQ(ResolveProgramModule(name, "entry", &again), nullptr);
    EXPECT_EQ(again, error);
}
