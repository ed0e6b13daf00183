#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include "manager/settings.h"
#include "support/tempsettings.h"

// Every test executable runs inside one headless GUI application, as the program does.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("zol");
    QCoreApplication::setOrganizationName("VAXO");

    // The locator parses the command line when zol.conf beside the executable is
    // missing; gtest's arguments must never reach that parse. Then no test writes
    // beside the executable: the location moves to a file of the test run's own.
    QFile beside(QCoreApplication::applicationDirPath() + "/zol.conf");
    if (!beside.exists() && beside.open(QIODevice::WriteOnly))
        beside.close();
    manager::Settings::instance();
    testsupport::TempSettings runSettings;

    return RUN_ALL_TESTS();
}
