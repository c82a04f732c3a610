#pragma once
// What the benchmarks share: one offscreen QApplication with the program settings and
// English texts (main window), one bare offscreen QGuiApplication (drawing), and the
// process's peak resident memory.
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"

#include <QApplication>
#include <QGuiApplication>

#include <sys/resource.h>

namespace tunelog::bench {

inline void ensureFormApplication(const char* programName)
{
    static QApplication* app = [programName] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static QByteArray name(programName);
        static char* argv[] = {name.data(), nullptr};
        auto* a = new QApplication(argc, argv);
        if (!tunelog::IniPXT)
            tunelog::IniPXT = new tunelog::TIniPXT;
        tunelog::IniData().Language = QStringLiteral("English");
        return a;
    }();
    (void)app;
}

inline void ensureGuiApplication(const char* programName)
{
    static QGuiApplication* app = [programName] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static QByteArray name(programName);
        static char* argv[] = {name.data(), nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

inline double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace tunelog::bench
