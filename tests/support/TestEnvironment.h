#pragma once

#include <QByteArray>
#include <QString>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace tesmar {
struct AppSettings;
}

namespace tesmar::test {

// Points every XDG folder (config, data, cache, runtime) and the session bus address of this test
// process at a fresh temporary folder, so no test ever reads or writes the developer's own files
// or talks to their desktop. Called once by the test programs' main().
void isolateUserFolders();

// The temporary home made by isolateUserFolders().
QString isolatedHome();

// Whether this run requires network namespaces: TESMAR_REQUIRE_NAMESPACES=1 (scripts/test sets it
// when it runs as root, where they can always be made). Then a test that needs them and cannot make
// them fails instead of skipping, so a broken lab never passes for a machine without one.
bool namespacesRequired();

// Ends a test that needs network namespaces where they cannot be made: skipped, or failed where
// they are required. `why` is anything gtest can print.
#define TESMAR_SKIP_WITHOUT_NAMESPACES(why)                                                              \
    do {                                                                                               \
        if (::tesmar::test::namespacesRequired())                                                      \
            FAIL() << "network namespaces are required (TESMAR_REQUIRE_NAMESPACES) but: " << why;      \
        GTEST_SKIP() << "network namespaces unavailable: " << why;                                     \
    } while (false)

// A fresh temporary folder for one test, removed when it goes out of scope.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// The environment for running the real binary with its user folders (config, data, cache, runtime,
// home) inside `home` (makeAppFolders() creates them); everything else as this process has it.
QProcessEnvironment appEnvironmentIn(const ScratchDir &home);
// Creates those folders, private like the real ones. False when one could not be made.
bool makeAppFolders(const ScratchDir &home);
// Settings whose every target is on loopback (nothing answers the HTTP and speed-test port), for a
// real binary that must measure nothing beyond its own machine.
AppSettings loopbackOnlySettings();
// Settings a user made their own: those targets, a check every `interval` seconds, the speed-test
// schedule on, the notification sounds off and a year of history; none of them a default.
AppSettings usersOwnSettings(double interval);
// The line of a settings file that holds the settings document `bytes`, as QSettings writes it.
QByteArray settingsFileLine(const QByteArray &bytes);

} // namespace tesmar::test
