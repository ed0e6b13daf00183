#pragma once

#include <QString>

#include <optional>

class DBManager;

// The names an inspection result shows, from the back office's master data.
namespace inspection {

struct Names
{
    QString fareProduct;
    QString axis;
    QString zone;
    QString stop;
};

// Looks the names up in the language "el" and logs them under `tag`. A record
// that is not found, or a manager that does not exist because the back-office
// link is off, gives an empty name and never fails an inspection. The zone is
// the found stop's group; without a product id no fare product is looked up.
Names lookUpNames(DBManager& db, int routeId, int stopId, std::optional<int> productId, const QString& tag);

}  // namespace inspection
