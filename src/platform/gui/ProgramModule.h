#pragma once
// Late binding to a loadable module that ships with the program (a part with heavy
// dependencies that only some runs need). The module is looked for only in fixed places
// derived from the executable's own folder: that folder, its parent (the tests' executables
// live one level below the program's) and the install location "../lib/tunelog" beside it.
// No environment variable or setting can add a place.
//
// A module once loaded stays loaded for the rest of the process.
#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace tunelog::platform {

// The folders searched for the program's modules, in order. Works before the application
// object exists.
QStringList ProgramModuleFolders();

// The absolute path of the first file `fileName` in ProgramModuleFolders(); empty when there
// is none. Only looks; loads nothing.
QString FindProgramModule(const QString& fileName);

// Loads the module `fileName` (found as FindProgramModule finds it) on first use and resolves
// the C entry point `symbol`. Null when the module is missing, fails to load (its own
// dependencies missing) or lacks the symbol; `error` then says why. Later calls for the same
// module and symbol give the same answer without loading again. GUI thread only.
QFunctionPointer ResolveProgramModule(const QString& fileName, const char* symbol, QString* error = nullptr);

// Test hook: while `hidden`, the module `fileName` counts as missing (FindProgramModule gives
// nothing, ResolveProgramModule null), as in an installation without it, even when it is
// already loaded. Only the tests call this; no setting reaches it.
void SetProgramModuleHiddenForTests(const QString& fileName, bool hidden);

} // namespace tunelog::platform
