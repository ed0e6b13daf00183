/*
 * Looks up the Greek display names of a route's axis, a stop, the stop's zone and, when asked, a
 * fare product in master data, and logs them.
 */
#include "inspection/masterdatanames.h"

#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "data/dbmanager.h"

#include <QDebug>

namespace inspection {

namespace {
// The ISO 639-1 code for Greek, passed to every multiLang call.
const QString kLanguage = QStringLiteral("el");
}

Names lookUpNames(DBManager& db, int routeId, int stopId, std::optional<int> productId, const QString& tag)
{
    Names names;
    // A name is set only when its manager and its record are found; otherwise it keeps its
    // default, so a gap in master data never fails the call.
    if (ferovo::RouteManager* routes = db.routeData()) {
        if (const auto axis = routes->findAxis(routeId))
            names.axis = axis->multiLang(kLanguage);
        if (const auto stop = routes->findStop(stopId)) {
            names.stop = stop->multiLang(kLanguage);
            // The zone comes from the stop's own group, so when no stop is found no zone name is
            // set either.
            if (const auto group = stop->stopGroup())
                names.zone = group->multiLang(kLanguage);
        }
    }
    // An empty optional skips the fare look-up, and the fare product name keeps its default.
    if (productId) {
        if (ferovo::FareManager* fares = db.fareData()) {
            if (const auto product = fares->findFareProduct(*productId))
                names.fareProduct = product->multiLang(kLanguage);
        }
    }

    qInfo().noquote().nospace() << tag << "--- Retrieved From Ferovo ---------------------------------------";
    qInfo().noquote().nospace() << tag << " FP name   : " << names.fareProduct;
    qInfo().noquote().nospace() << tag << " Axis name : " << names.axis;
    qInfo().noquote().nospace() << tag << " Zone name : " << names.zone;
    qInfo().noquote().nospace() << tag << " Stop name : " << names.stop;
    qInfo().noquote().nospace() << tag << "------------------------------------------------------------------";
    return names;
}

}  // namespace inspection
