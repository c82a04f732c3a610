#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QString>

namespace tunelog::test {

// Points HOME and the XDG folders into `root` (created as needed).
void isolateHome(const QString& root);

// Absolute path of a file below tests/fixtures.
QString fixturePath(const QString& relative);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// Creates (or truncates) the file whose name on disk is the bytes `nativePath`, as they
// stand: reaches names that are not UTF-8, which a QString path cannot name.
bool writeFileAtNativePath(const QByteArray& nativePath, const QByteArray& bytes);

// Copies the bundled demo data (examples/demo-data) into the folder `into` (created as
// needed) and points the copy's Lyrivox.ini at the copy's own song folder, so that a program
// started on it never reaches the tracked files. Gives the copy's path, or an empty text
// when there is no source tree or the copy failed.
QString copyDemoData(const QString& into);

// While it lives, the embedded browser's module counts as missing, as in an installation
// without it: the login dialogs take their fallbacks even in a build that has the engine.
class WebBrowserModuleHidden {
public:
    WebBrowserModuleHidden();
    ~WebBrowserModuleHidden();
    WebBrowserModuleHidden(const WebBrowserModuleHidden&) = delete;
    WebBrowserModuleHidden& operator=(const WebBrowserModuleHidden&) = delete;
};

} // namespace tunelog::test
