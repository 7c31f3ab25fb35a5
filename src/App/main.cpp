#include <QCoreApplication>
#include <QTextStream>

#include "Services/DatabaseService.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tesmar"));

    // Until the monitoring engine runs here, the program opens the store and says where it is.
    tesmar::DatabaseService store;
    const bool opened = store.initialize();
    QTextStream out(stdout);
    out << "[Tesmar] Store: " << store.path() << Qt::endl;
    if (!opened)
        out << "[Tesmar] The store could not be opened; history is not kept" << Qt::endl;
    return opened ? 0 : 1;
}
