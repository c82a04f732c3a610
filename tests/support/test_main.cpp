// Test entry: every test process runs with its own HOME and XDG folders and a
// QApplication on the offscreen platform, so no test touches the user's files or display.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "songselect/gui/LVWebBrowser.h"
#include "support/TestSupport.h"

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    tunelog::test::isolateHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The embedded browser as the program starts it, drawing without a GPU (no display here).
    tunelog::PrepareWebBrowserEnvironment();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tunelog::test::keepDebugChannelOn();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
