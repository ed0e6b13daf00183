#include <QGuiApplication>

#include "app/version.h"
#include "app/zol.h"
#include "manager/logger.h"
#include "manager/settings.h"
#include "validator/validatorresult.h"

int main(int argc, char** argv)
{
    // Value types that queued signals carry between the validation worker and the main thread.
    qRegisterMetaType<ValidatorResult>("ValidatorResult");
    // Registered here as their types arrive: "ferovo_route_ptr", "qrticket_ptr",
    // "SCBlacklistEntry::Ptr", "EMVticketResp::Ptr", "Employee::Ptr", "Device::Ptr".

    // The unit has no display; screens are only rendered into images.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("zol");
    QCoreApplication::setApplicationVersion(QString("v") + getProjectVersion());
    QCoreApplication::setOrganizationName("VAXO");

    manager::Logger::instance();
    manager::Settings::instance();

    ZOL zol(nullptr);
    zol.initialize();
    return app.exec();
}
