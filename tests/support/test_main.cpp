#include <gtest/gtest.h>

#include <QGuiApplication>

// Every test executable runs inside one headless GUI application, as the program does.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("zol");
    QCoreApplication::setOrganizationName("VAXO");
    return RUN_ALL_TESTS();
}
