/*
 * Validates a Morvane_v1 through the shared checks, supplying a callback that names the ticket's
 * origin and destination stop groups. validate refuses a missing route or a ticket of another type
 * at once. Otherwise runChecks fills result and validationTime. validated is emitted on both
 * paths, and getResult then returns the outcome.
 */
#include "qr/morvanevalidator_v1.h"

#include "data/RouteManager.h"
#include "data/dbmanager.h"
#include "qr/morvane_v1.h"
#include "qr/qrvalidator_p.h"

namespace {

const QString kTag = QStringLiteral("[Morvanev1] ");

}  // namespace

MorvaneValidator_v1::MorvaneValidator_v1(QObject* parent, DBManager& db)
    : QrValidator(parent)
    , dbManager(db)
{
}

void MorvaneValidator_v1::validate(std::shared_ptr<ferovo::Route> route, std::shared_ptr<QrTicket> ticket)
{
    const std::shared_ptr<Morvane_v1> morvane = std::dynamic_pointer_cast<Morvane_v1>(ticket);
    if (!route || !morvane) {
        qrvalidation::refuseUnusable(kTag, Morvane_v1::MyTemplate, result, validationTime);
        emit validated();
        return;
    }

    qrvalidation::Format format;
    format.tag = kTag;
    format.scannedLine = QStringLiteral("Barcode ticket scanned: ");
    format.templateName = Morvane_v1::MyTemplate;
    format.ticketJson = morvane->toJson();
    // The callback captures this validator and the ticket, and writes the names into this
    // validator's result.
    format.nameStopGroups = [this, morvane] { setStopGroupNames(morvane); };
    qrvalidation::runChecks(format, *route, *morvane, *morvane, configuration, dbManager, result, validationTime);
    emit validated();
}

ValidatorResult MorvaneValidator_v1::getResult()
{
    return result;
}

void MorvaneValidator_v1::setStopGroupNames(std::shared_ptr<Morvane_v1> ticket)
{
    // Worker reads, main thread replaces: the cache lives as long as the process and its
    // look-ups take its read lock against the synchronisation that swaps its tables.
    const ferovo::RouteManager* routes = dbManager.routeData();
    if (!ticket || !routes)
        return;
    // The language is read from the "zol/lcd_language" setting on each call.
    const QString language = configuration.get(QStringLiteral("zol/lcd_language")).toString();
    // The qint64 stop-group ids are narrowed to int for the look-up, and each name is set only
    // when its group is found.
    if (const auto from = routes->findStopGroup(static_cast<int>(ticket->fromStopGroupId())))
        result.setFromStopGroupName(from->multiLang(language));
    if (const auto to = routes->findStopGroup(static_cast<int>(ticket->toStopGroupId())))
        result.setToStopGroupName(to->multiLang(language));
}
