#include <QGuiApplication>

#include "app/version.h"
#include "app/zol.h"
#include "data/Device.h"
#include "data/EMVticketResp.h"
#include "data/Employee.h"
#include "data/SCBlacklistEntry.h"
#include "ferovo/trip/route.h"
#include "qr/qrticket.h"
#include "manager/logger.h"
#include "manager/settings.h"
#include "validator/validatorresult.h"

int main(int argc, char** argv)
{
    // Value types that queued signals carry between the validation worker and the main thread.
    qRegisterMetaType<ValidatorResult>("ValidatorResult");
    qRegisterMetaType<std::shared_ptr<ferovo::Route>>("ferovo_route_ptr");
    registerQrTicketMetaType();
    qRegisterMetaType<SCBlacklistEntry::Ptr>("SCBlacklistEntry::Ptr");
    qRegisterMetaType<EMVticketResp::Ptr>("EMVticketResp::Ptr");
    qRegisterMetaType<Employee::Ptr>("Employee::Ptr");
    qRegisterMetaType<Device::Ptr>("Device::Ptr");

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
