#pragma once
// A desktop opener of the test's own: while one lives, PATH starts with a folder of its own
// holding an "xdg-open" script that appends each address it is given to a log and ends with
// the chosen exit status; or, for Missing, PATH is only that folder, without the script, so
// no opener can be started at all. The old PATH comes back when it ends.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tunelog::test {

class FakeOpener {
public:
    enum class Kind { Opens, Fails, Missing };
    explicit FakeOpener(Kind kind);
    ~FakeOpener();
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    bool isValid() const { return m_valid; }
    // The addresses the script was given, in order.
    QStringList opened() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};

} // namespace tunelog::test
