#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/TestEnvironment.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    tesmar::test::isolateUserFolders();
    // The same surroundings from ctest and by hand, also for the programs the tests start.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
