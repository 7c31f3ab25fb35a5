#include <QCoreApplication>
#include <QTextStream>

#include "Platform/AppPaths.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tesmar"));
    QTextStream(stdout) << "[Tesmar] Store: " << tesmar::AppPaths::databasePath() << Qt::endl;
    return 0;
}
