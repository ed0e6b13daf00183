#include <QGuiApplication>

#include "app/version.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("zol");
    QCoreApplication::setApplicationVersion(QString("v") + getProjectVersion());
    QCoreApplication::setOrganizationName("VAXO");
    return 0;
}
