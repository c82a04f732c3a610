#pragma once
// Running one test of this test program in a process of its own: for tests whose child may
// install signal handlers and be ended by them, or runs on another display platform.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace tunelog::test {

// Runs the disabled test `test` ("DISABLED_Suite.Name") of this program in a child process;
// fails when the child is still running after `ms` or its test failed.
inline void runChildTest(const QString& test, int ms)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(ms);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the child hung";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the child test failed (see its output above)";
}

} // namespace tunelog::test
