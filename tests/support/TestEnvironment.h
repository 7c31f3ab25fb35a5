#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tesmar::test {

// Points every XDG folder (config, data, cache, runtime) and the session bus address of this test
// process at a fresh temporary folder, so no test ever reads or writes the developer's own files
// or talks to their desktop. Called once by the test programs' main().
void isolateUserFolders();

// The temporary home made by isolateUserFolders().
QString isolatedHome();

// A fresh temporary folder for one test, removed when it goes out of scope.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace tesmar::test
