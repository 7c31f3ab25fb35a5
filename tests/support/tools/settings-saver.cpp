// tesmar-settings-saver: saves one member of the settings again and again, as the Tesmar of another
// session does when the user changes it there: each time onto the document as stored at that
// moment, through the same saving the app uses.
//
//   tesmar-settings-saver FILE MEMBER COUNT
//
// Saves MEMBER (a whole-number setting such as latencyThreshold) with the values 101 to 100+COUNT,
// one after another, into the settings file FILE, and after each save reads it back. Prints how many
// times the value read back was older than the one just saved (another writer put back what it had
// read before this save), and exits with 0; 2 on wrong arguments, 1 when a save failed.

#include <cstdio>

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"

using namespace tesmar;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool counted = false;
    const int count = args.size() == 3 ? args[2].toInt(&counted) : 0;
    if (!counted || count <= 0 || !AppSettings::memberNames().contains(args[1])) {
        std::fprintf(stderr, "usage: tesmar-settings-saver FILE MEMBER COUNT\n");
        return 2;
    }
    UserDefaults file(args[0]);
    const QString member = args[1];
    int reverted = 0;
    for (qint64 value = 101; value <= 100 + count; ++value) {
        QJsonObject document = AppSettings().toJson();
        document.insert(member, value);
        if (!StoredSettings::store(AppSettings::fromJson(document), {member}, file))
            return 1;
        if (StoredSettings::load(file).toJson().value(member).toInteger() < value)
            ++reverted;
    }
    std::printf("%d\n", reverted);
    return 0;
}
