// tesmar-fake-notifications [--body-markup] OUTPUT
//
// Serves org.freedesktop.Notifications on the bus named by DBUS_SESSION_BUS_ADDRESS and appends
// every Notify call to OUTPUT as one JSON object per line. Prints "ready" once the name is owned.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include "support/FakeNotificationServer.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool bodyMarkup = arguments.removeAll(QStringLiteral("--body-markup")) > 0;
    if (arguments.size() != 1) {
        QTextStream(stderr) << "usage: tesmar-fake-notifications [--body-markup] OUTPUT\n";
        return 2;
    }

    QFile output(arguments.first());
    if (!output.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QTextStream(stderr) << "cannot open " << output.fileName() << ": " << output.errorString() << '\n';
        return 1;
    }

    tesmar::test::FakeNotificationServer server(bodyMarkup);
    QObject::connect(&server, &tesmar::test::FakeNotificationServer::notified, &server, [&](int index) {
        output.write(QJsonDocument(server.notifications()[static_cast<std::size_t>(index)].toJson())
                         .toJson(QJsonDocument::Compact)
            + '\n');
        output.flush();
    });
    if (!server.registerOn(QDBusConnection::sessionBus())) {
        QTextStream(stderr) << "cannot own org.freedesktop.Notifications on the session bus\n";
        return 1;
    }
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}
